// Rotation and matrix helpers. Reference rotations are built here independently,
// in double precision, from the textbook matrices Rx, Ry, Rz.
#include "core/skeletonmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace
{
const double pi = 3.14159265358979323846;
const float fnan = std::numeric_limits<float>::quiet_NaN();

// Row-major double 3x3 used to build reference rotations apart from the float, column-major types
// under test. ToMat3 is the only conversion between the two.
struct dmat3
{
    double a[3][3]; // a[row][col]
};

// Ordinary matrix product p·q. r is value-initialised to zeros, so the += accumulation starts from
// a defined value.
dmat3 Mul(const dmat3& p, const dmat3& q)
{
    dmat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r.a[i][j] += p.a[i][k] * q.a[k][j];
    return r;
}

// Right-handed rotation by t radians about x. For example, Rx(pi/2) sends (0, 1, 0) to column 1,
// which is (0, 0, 1).
dmat3 Rx(double t) { return dmat3{{{1, 0, 0}, {0, std::cos(t), -std::sin(t)}, {0, std::sin(t), std::cos(t)}}}; }
dmat3 Ry(double t) { return dmat3{{{std::cos(t), 0, std::sin(t)}, {0, 1, 0}, {-std::sin(t), 0, std::cos(t)}}}; }
dmat3 Rz(double t) { return dmat3{{{std::cos(t), -std::sin(t), 0}, {std::sin(t), std::cos(t), 0}, {0, 0, 1}}}; }
// Axis index 0, 1 and 2 picks x, y and z. Any other value falls through to z.
dmat3 Raxis(int axis, double t) { return axis == 0 ? Rx(t) : axis == 1 ? Ry(t) : Rz(t); }

// Converts to column-major float: row r, column c lands at index 3c + r, so d.a[0][1] goes to
// m.m[3].
mat3 ToMat3(const dmat3& d)
{
    mat3 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[3 * c + r] = float(d.a[r][c]);
    return m;
}

// Reads row r, column c with the same column-major rule that ToMat3 writes with.
float At(const mat3& m, int r, int c) { return m.m[3 * c + r]; }

// Hamilton product, (x, y, z, w) with w the scalar part.
struct dquat
{
    double x, y, z, w;
};

// Composing QMul(qa, qb) corresponds to the matrix product Ra·Rb. The round-trip tests rely on
// this order.
dquat QMul(const dquat& a, const dquat& b)
{
    return dquat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                 a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Builds the unit quaternion from the half angle. For example, t = 0.6 about y gives (0, sin 0.3,
// 0, cos 0.3).
dquat AxisQuat(int axis, double t)
{
    dquat q{0, 0, 0, std::cos(t / 2)};
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(t / 2);
    return q;
}

// Narrows each component to float. The rounding this adds is why the tests compare against it with
// tolerances near 1e-6.
quat ToQuat(const dquat& d) { return quat{float(d.x), float(d.y), float(d.z), float(d.w)}; }

// Compares all nine stored elements, so a layout mismatch fails as well as a wrong value. A tol of
// 0 demands exact equality.
void ExpectMat3Near(const mat3& got, const mat3& want, float tol)
{
    for (int n = 0; n < 9; ++n)
        EXPECT_NEAR(got.m[n], want.m[n], tol) << "element " << n;
}

// Each component is tested with isnan, because NaN never compares equal and EXPECT_EQ cannot match
// it.
void ExpectAllNaN(const quat& q)
{
    EXPECT_TRUE(std::isnan(q.x));
    EXPECT_TRUE(std::isnan(q.y));
    EXPECT_TRUE(std::isnan(q.z));
    EXPECT_TRUE(std::isnan(q.w));
}

vec3 V(float x, float y, float z) { return vec3{x, y, z}; }

// Float helpers used to check orthogonality (Dot) and handedness (Cross) of computed frames.
float Dot(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

vec3 Cross(const vec3& a, const vec3& b)
{
    return vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void ExpectVecNear(const vec3& got, const vec3& want, float tol)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// Multiplies a column-major mat3 by v. Since m.m[0..2] is column 0, Apply(m, (1, 0, 0)) returns
// the first column, the image of the x axis.
vec3 Apply(const mat3& m, const vec3& v)
{
    return vec3{m.m[0] * v.x + m.m[3] * v.y + m.m[6] * v.z, m.m[1] * v.x + m.m[4] * v.y + m.m[7] * v.z,
                m.m[2] * v.x + m.m[5] * v.y + m.m[8] * v.z};
}

// Plain product of column-major 4x4 matrices, in double.
mat4 Product(const mat4& p, const mat4& q)
{
    // Each entry is accumulated in double and rounded to float once, so the reference product adds
    // at most one float rounding per element.
    mat4 r;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
        {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += double(p.m[4 * k + row]) * double(q.m[4 * c + k]);
            r.m[4 * c + row] = float(s);
        }
    return r;
}

// Moves the element at index 4r + c to index 4c + r.
mat4 Transposed(const mat4& m)
{
    mat4 t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.m[4 * c + r] = m.m[4 * r + c];
    return t;
}

// Divides every component by the four-component length. A zero quaternion gives 0/0, NaN, in every
// component.
quat Normalised(quat q)
{
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return quat{q.x / n, q.y / n, q.z / n, q.w / n};
}
} // namespace

// The tests index the m arrays directly and copy matrices by value, and these layout checks make
// sure both are possible.
static_assert(std::is_trivially_copyable<mat4>::value, "mat4 is a plain value");
static_assert(sizeof(mat3) == 9 * sizeof(float) && sizeof(mat4) == 16 * sizeof(float), "packed matrices");
static_assert(sizeof(quat) == 4 * sizeof(float) && sizeof(vec3) == 3 * sizeof(float), "packed vectors");

// Value-initialised quat and mat4 are all zeros, so a default quat differs from IdentityQuat,
// whose w is 1.
TEST(SkeletonMath, DefaultsAreZeros)
{
    const quat q{};
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.w, 0.0f);
    const quat id = IdentityQuat();
    EXPECT_EQ(id.x, 0.0f);
    EXPECT_EQ(id.y, 0.0f);
    EXPECT_EQ(id.z, 0.0f);
    EXPECT_EQ(id.w, 1.0f);
    const mat4 m{};
    for (float e : m.m)
        EXPECT_EQ(e, 0.0f);
}

TEST(SkeletonMath, Identities)
{
    const mat3 i3 = IdentityMatrix3();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(At(i3, r, c), r == c ? 1.0f : 0.0f);
    const mat4 i4 = IdentityMatrix4();
    // n % 5 == 0 picks indices 0, 5, 10 and 15. These are 4c + c, the diagonal in column-major
    // order.
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(i4.m[n], n % 5 == 0 ? 1.0f : 0.0f);
}

TEST(SkeletonMath, QuatToMatrixZeroAndIdentityGiveIdentity)
{
    // Every case has x = y = z = 0, so each entry reduces to an identity entry whatever w is,
    // including w = 0 and w = 5. The tolerance of 0 demands the exact identity.
    for (const quat& q : {quat{0, 0, 0, 0}, quat{0, 0, 0, 1}, quat{0, 0, 0, -1}, quat{0, 0, 0, 5}})
        ExpectMat3Near(QuatToMatrix(q), IdentityMatrix3(), 0.0f);
}

TEST(SkeletonMath, QuatToMatrixTableWithoutNormalisation)
{
    // q = (1, 2, 3, 4), not normalised: the entries of the R(q) table, exactly.
    const mat3 m = QuatToMatrix(quat{1, 2, 3, 4});
    // Worked entries: (0,0) = 1 - 2(y² + z²) = 1 - 2·13 = -25; (0,1) = 2(xy - zw) = 2(2 - 12) =
    // -20; (1,0) = 2(xy + zw) = 28. Every value is an integer, so exact equality holds.
    const float want[3][3] = {{-25, -20, 22}, {28, -19, 4}, {-10, 20, -9}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(At(m, r, c), want[r][c]) << r << "," << c;
    // Column-major: element (0, 1) at index 3.
    EXPECT_EQ(m.m[3], -20.0f);
    EXPECT_EQ(m.m[1], 28.0f);
}

TEST(SkeletonMath, QuatToMatrixMatchesAxisRotations)
{
    // Seven angles per axis cover both signs and angles past ±pi/2. They are checked against the
    // independent Rx, Ry and Rz built here.
    for (int axis = 0; axis < 3; ++axis)
        for (double t : {-2.5, -1.0, -0.2, 0.0, 0.3, 1.2, 3.0})
        {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " angle " << t);
            // The 2e-6 tolerance covers the float rounding of both the quaternion and the
            // reference matrix.
            ExpectMat3Near(QuatToMatrix(ToQuat(AxisQuat(axis, t))), ToMat3(Raxis(axis, t)), 2e-6f);
        }
}

TEST(SkeletonMath, QuatToMatrix4AndPoseMatrix)
{
    const quat q = ToQuat(AxisQuat(2, 0.7));
    const mat3 r = QuatToMatrix(q);
    const mat4 m = QuatToMatrix4(q);
    // PoseMatrix is expected to share the rotation block of QuatToMatrix4 exactly and to put the
    // translation in the last column.
    const mat4 p = PoseMatrix(V(10, -20, 30), q);
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
        {
            EXPECT_EQ(m.m[4 * c + row], r.m[3 * c + row]);
            EXPECT_EQ(p.m[4 * c + row], r.m[3 * c + row]);
        }
    // Indices 3, 7 and 11 are the bottom row of columns 0–2. Indices 12, 13 and 14 are the
    // translation column, which is zero for a pure rotation.
    for (int n : {3, 7, 11, 12, 13, 14})
        EXPECT_EQ(m.m[n], 0.0f) << n;
    EXPECT_EQ(m.m[15], 1.0f);
    EXPECT_EQ(p.m[3], 0.0f);
    EXPECT_EQ(p.m[7], 0.0f);
    EXPECT_EQ(p.m[11], 0.0f);
    EXPECT_EQ(p.m[12], 10.0f);
    EXPECT_EQ(p.m[13], -20.0f);
    EXPECT_EQ(p.m[14], 30.0f);
    EXPECT_EQ(p.m[15], 1.0f);
    // MatrixTranslation reads back exactly the values PoseMatrix stored at indices 12–14.
    const vec3 t = MatrixTranslation(p);
    EXPECT_EQ(t.x, 10.0f);
    EXPECT_EQ(t.y, -20.0f);
    EXPECT_EQ(t.z, 30.0f);
}

TEST(SkeletonMath, NonNumbersTravelThroughQuatToMatrix)
{
    // Only x is NaN; w = 1.
    const mat3 m = QuatToMatrix(quat{fnan, 0, 0, 1});
    // The entries (1,1) = 1 - 2(x² + z²) and (2,1) both involve x, so they turn NaN.
    EXPECT_TRUE(std::isnan(At(m, 1, 1)));
    EXPECT_TRUE(std::isnan(At(m, 2, 1)));
    EXPECT_EQ(At(m, 0, 0), 1.0f); // the entry that does not use x
}

TEST(SkeletonMath, MatrixToEulerOfZeroQuatIsZero)
{
    // Seeding the outputs with 9 shows that every output is written, not left untouched.
    float a1 = 9, a2 = 9, a3 = 9;
    // The zero quaternion maps to the identity (see the earlier test). There cy = 1 exceeds the
    // 0.0001 threshold, and all three angles come out 0.
    MatrixToEuler(QuatToMatrix(quat{0, 0, 0, 0}), 0, 0.0001f, a1, a2, a3);
    EXPECT_EQ(a1, 0.0f);
    EXPECT_EQ(a2, 0.0f);
    EXPECT_EQ(a3, 0.0f);
}

struct singularCase
{
    double x, y, z; // true angles of Rz(z) * Ry(y) * Rx(x)
    float a1, a2, a3; // the decomposition
};

TEST(SkeletonMath, MatrixToEulerSingularCases)
{
    // At y = ±pi/2 the x and z rotations act about the same axis, so only their combination can be
    // recovered. With a1 pinned to 0, the expected a3 is z - x for +pi/2 and z + x for -pi/2. For
    // example, 0.2 - 0.3 = -0.1 and 0.1 + (-0.4) = -0.3.
    const std::vector<singularCase> cases = {
        {0.3, pi / 2, 0.2, 0.0f, float(pi / 2), -0.1f},
        {0.3, -pi / 2, 0.2, 0.0f, float(-pi / 2), 0.5f},
        {0.0, pi / 2, 0.0, 0.0f, float(pi / 2), 0.0f},
        {-0.4, pi / 2, 0.1, 0.0f, float(pi / 2), 0.5f},
        {-0.4, -pi / 2, 0.1, 0.0f, float(-pi / 2), -0.3f},
        {1.0, -pi / 2, 0.0, 0.0f, float(-pi / 2), 1.0f},
    };
    for (const singularCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
        // Built in double and then narrowed, so cy is tiny but not necessarily 0. It is still
        // below the 0.0001 threshold.
        const mat3 m = ToMat3(Mul(Rz(c.z), Mul(Ry(c.y), Rx(c.x))));
        float a1 = 9, a2 = 9, a3 = 9;
        MatrixToEuler(m, 0, 0.0001f, a1, a2, a3);
        // a1 must be exactly 0, not merely near it.
        EXPECT_EQ(a1, 0.0f);
        EXPECT_NEAR(a2, c.a2, 1e-6f);
        EXPECT_NEAR(a3, c.a3, 1e-6f);
    }
}

TEST(SkeletonMath, MatrixToEulerThresholdIsStrict)
{
    // Column 0 is (0.5, 0, 0), so cy = 0.5 exactly; the rest is Rx(0.3).
    mat3 m = ToMat3(Rx(0.3));
    // After this change the matrix is no longer a rotation. Only the column-0 entries set cy here.
    m.m[0] = 0.5f;
    float a1, a2, a3;
    MatrixToEuler(m, 0, 0.5f, a1, a2, a3); // cy equal to the threshold: second branch
    EXPECT_EQ(a1, 0.0f);
    EXPECT_EQ(a2, 0.0f);
    // Since 0.5 > 0.49, the regular branch recovers Rx's angle 0.3 as a1 and leaves a3 at 0.
    MatrixToEuler(m, 0, 0.49f, a1, a2, a3); // first branch
    EXPECT_NEAR(a1, 0.3f, 1e-6f);
    EXPECT_EQ(a3, 0.0f);
    // A cy that is not a number takes the second branch as well.
    m.m[0] = fnan;
    // Any comparison with NaN is false, so a NaN cy cannot pass the greater-than test against the
    // threshold. a1 is pinned to 0 while a2 carries the NaN.
    MatrixToEuler(m, 0, 0.0001f, a1, a2, a3);
    EXPECT_EQ(a1, 0.0f);
    EXPECT_TRUE(std::isnan(a2));
}

TEST(SkeletonMath, MatrixToEulerNonNumbersTravel)
{
    mat3 m;
    // Every element is NaN. Only a1, which the singular branch sets to a constant, stays a number.
    for (float& e : m.m)
        e = fnan;
    float a1, a2, a3;
    MatrixToEuler(m, 0, 0.0001f, a1, a2, a3);
    EXPECT_EQ(a1, 0.0f); // the singular branch sets it
    EXPECT_TRUE(std::isnan(a2));
    EXPECT_TRUE(std::isnan(a3));
}

struct eulerCase
{
    double a1, a2, a3;
};

// Every a2 lies strictly inside (-pi/2, pi/2), and every a1 and a3 lies inside (-pi, pi). These
// are the ranges where the Z·Y·X decomposition is unique, so the angles themselves can be
// compared. At ±1.45, cy = cos 1.45 ≈ 0.12, which stays well above the 0.0001 threshold.
const std::vector<eulerCase> eulerCases = {
    {0, 0, 0},       {0.3, 0, 0},      {0, 0.3, 0},        {0, 0, 0.3},     {0.1, 0.2, 0.3},
    {-0.5, 0.7, 1.9}, {2.8, -1.2, -2.9}, {-3.0, 1.45, 0.4}, {1.0, -1.45, -1.0}, {-1.7, 0.01, 3.1},
};

TEST(SkeletonMath, RoundTripQuatMatrixEuler)
{
    for (const eulerCase& c : eulerCases)
    {
        SCOPED_TRACE(testing::Message() << c.a1 << " " << c.a2 << " " << c.a3);
        // q = qz(a3) qy(a2) qx(a1), i.e. M = Rz(a3) Ry(a2) Rx(a1).
        const quat q = ToQuat(QMul(AxisQuat(2, c.a3), QMul(AxisQuat(1, c.a2), AxisQuat(0, c.a1))));
        const mat3 m = QuatToMatrix(q);
        // First confirms that the quaternion route and the matrix route agree, before the matrix
        // is decomposed.
        ExpectMat3Near(m, ToMat3(Mul(Rz(c.a3), Mul(Ry(c.a2), Rx(c.a1)))), 2e-6f);
        float a1, a2, a3;
        MatrixToEuler(m, 0, 0.0001f, a1, a2, a3);
        // Angles are compared with a looser bound than matrix entries.
        EXPECT_NEAR(a1, c.a1, 2e-5);
        EXPECT_NEAR(a2, c.a2, 2e-5);
        EXPECT_NEAR(a3, c.a3, 2e-5);
        // And the angles rebuild the matrix.
        ExpectMat3Near(ToMat3(Mul(Rz(a3), Mul(Ry(a2), Rx(a1)))), m, 1e-5f);
    }
}

struct orderCase
{
    int code;
    int first, second, third; // M = R_third(a3) R_second(a2) R_first(a1)
};

TEST(SkeletonMath, MatrixToEulerOtherOrderCodes)
{
    // Static axes: a1 about the first axis, a2 about the second, a3 about the last.
    const std::vector<orderCase> cases = {
        {0, 0, 1, 2},  {2, 0, 2, 1},  {4, 1, 2, 0},  {6, 1, 0, 2},  {8, 2, 0, 1},  {10, 2, 1, 0},
        {12, 0, 1, 2}, {14, 0, 2, 1}, {1, 0, 1, 0},  {3, 0, 2, 0},  {5, 1, 2, 1},  {7, 1, 0, 1},
        {9, 2, 0, 2},  {11, 2, 1, 2}, {13, 0, 1, 0}, {15, 0, 2, 0},
    };
    // Even codes below 12 use three distinct axes. Odd codes below 12 repeat the first axis as the
    // third, and codes 12–15 are expected to use the same axis triples as codes 0–3.
    const std::vector<eulerCase> angles = {{0.1, 0.2, 0.3}, {-0.5, 0.7, 1.9}, {2.0, 1.0, -2.5}};
    for (const orderCase& c : cases)
        for (const eulerCase& a : angles)
        {
            SCOPED_TRACE(testing::Message() << "code " << c.code << " angles " << a.a1 << " " << a.a2 << " "
                                            << a.a3);
            const mat3 m = ToMat3(Mul(Raxis(c.third, a.a3), Mul(Raxis(c.second, a.a2), Raxis(c.first, a.a1))));
            float a1, a2, a3;
            MatrixToEuler(m, c.code, 0.0001f, a1, a2, a3);
            // The test checks by rebuilding the matrix rather than comparing angles, since any
            // equivalent triple passes, not only the input angles.
            ExpectMat3Near(ToMat3(Mul(Raxis(c.third, a3), Mul(Raxis(c.second, a2), Raxis(c.first, a1)))), m,
                           1e-5f);
        }
}

TEST(SkeletonMath, MatrixToEulerRepetitionSingular)
{
    // Code 1 (x, y, x): a rotation about x alone has sy = 0; the twist goes into a3.
    const mat3 m = ToMat3(Rx(0.4));
    float a1, a2, a3;
    MatrixToEuler(m, 1, 0.0001f, a1, a2, a3);
    EXPECT_EQ(a1, 0.0f);
    EXPECT_NEAR(a2, 0.0f, 1e-7f);
    EXPECT_NEAR(a3, 0.4f, 1e-6f);
}

TEST(SkeletonMath, MatrixToQuatBranches)
{
    struct quatCase
    {
        const char* what;
        dmat3 m;
        quat want;
    };
    // For diag(0.5, -2, 0.5) with i = 0, x = sqrt(1 + m00 - m11 - m22)/2 = sqrt(1 + 0.5 + 2 -
    // 0.5)/2 = sqrt(3)/2. The i = 1 and i = 2 ties give the same value in y and z.
    const float h3 = float(0.5 * std::sqrt(3.0));
    // Worked values: with all diagonals -1, z = sqrt(1 - 1 + 1 + 1)/2 = sqrt(2)/2. With trace 0, w
    // = sqrt(1 + 0)/2 = 0.5. In the cyclic case, x = (m21 - m12)/(4w) = (1 - 0)/2 = 0.5.
    const std::vector<quatCase> cases = {
        {"pi about x, trace -1, i = 0", {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, quat{1, 0, 0, 0}},
        {"pi about y, i = 1", {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, quat{0, 1, 0, 0}},
        {"pi about z, i = 2", {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, quat{0, 0, 1, 0}},
        {"tie m00 = m22 > m11: i = 0", {{{0.5, 0, 0}, {0, -2, 0}, {0, 0, 0.5}}}, quat{h3, 0, 0, 0}},
        {"tie m00 = m11 > m22: i = 1", {{{0.5, 0, 0}, {0, 0.5, 0}, {0, 0, -2}}}, quat{0, h3, 0, 0}},
        {"tie m11 = m22 > m00: i = 2", {{{-2, 0, 0}, {0, 0.5, 0}, {0, 0, 0.5}}}, quat{0, 0, h3, 0}},
        {"all equal: i = 2", {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, quat{0, 0, float(0.5 * std::sqrt(2.0)), 0}},
        {"trace exactly 0 takes the first branch", {{{1, 0, 0}, {0, 0, 0}, {0, 0, -1}}}, quat{0, 0, 0, 0.5f}},
        {"cyclic permutation, trace 0", {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}}, quat{0.5f, 0.5f, 0.5f, 0.5f}},
        {"identity", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, quat{0, 0, 0, 1}},
    };
    for (const quatCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const quat q = MatrixToQuat(ToMat3(c.m));
        // The expected values are exact or single roundings, so 1e-7 is tight enough to tell the
        // branches apart.
        EXPECT_NEAR(q.x, c.want.x, 1e-7f);
        EXPECT_NEAR(q.y, c.want.y, 1e-7f);
        EXPECT_NEAR(q.z, c.want.z, 1e-7f);
        EXPECT_NEAR(q.w, c.want.w, 1e-7f);
    }
}

TEST(SkeletonMath, MatrixToQuatSecondBranchSign)
{
    // Pi about z composed with a small turn about x: trace < 0, i = 2, z > 0 and w carries the sign.
    const dmat3 d = Mul(Rz(pi), Rx(0.2));
    const quat q = MatrixToQuat(ToMat3(d));
    const dquat want = QMul(AxisQuat(2, pi), AxisQuat(0, 0.2)); // z = cos 0.1 > 0
    // q and -q are the same rotation, so the test also pins which sign comes back: positive z.
    EXPECT_GT(q.z, 0.0f);
    EXPECT_NEAR(q.x, want.x, 1e-6);
    EXPECT_NEAR(q.y, want.y, 1e-6);
    EXPECT_NEAR(q.z, want.z, 1e-6);
    EXPECT_NEAR(q.w, want.w, 1e-6);
}

TEST(SkeletonMath, MatrixToQuatRoundTrip)
{
    for (const eulerCase& c : eulerCases)
    {
        SCOPED_TRACE(testing::Message() << c.a1 << " " << c.a2 << " " << c.a3);
        const dquat d = QMul(AxisQuat(2, c.a3), QMul(AxisQuat(1, c.a2), AxisQuat(0, c.a1)));
        const quat q = ToQuat(d);
        const quat back = MatrixToQuat(QuatToMatrix(q));
        // Equal to q or to its negation.
        const float s = (back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(s * back.x, q.x, 1e-5f);
        EXPECT_NEAR(s * back.y, q.y, 1e-5f);
        EXPECT_NEAR(s * back.z, q.z, 1e-5f);
        EXPECT_NEAR(s * back.w, q.w, 1e-5f);
        const mat3 m = QuatToMatrix(q);
        // The sign of w is pinned only for a non-negative trace. Otherwise the branch picks the
        // sign through a different component.
        if (m.m[0] + m.m[4] + m.m[8] >= 0)
        {
            EXPECT_GE(back.w, 0.0f); // first branch
        }
    }
}

TEST(SkeletonMath, MatrixToQuat4UsesUpperLeft)
{
    const quat q = ToQuat(AxisQuat(1, 0.9));
    mat4 m = PoseMatrix(V(100, 200, 300), q);
    m.m[3] = 7; // the bottom row and translation do not matter
    m.m[15] = 3;
    const quat a = MatrixToQuat4(m);
    const quat b = MatrixToQuat(QuatToMatrix(q));
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(a.w, b.w);
}

TEST(SkeletonMath, MatrixToQuatNonNumbers)
{
    // Indices 0, 4 and 8 are the diagonal in column-major order (n % 4 == 0). Index 1 is row 1,
    // column 0.
    for (int n : {0, 4, 8, 1})
    {
        SCOPED_TRACE(n);
        mat3 m = IdentityMatrix3();
        // A NaN on the diagonal makes the trace NaN. An off-diagonal NaN leaves the trace at 3 and
        // touches only the component that reads that entry.
        m.m[n] = fnan;
        const quat q = MatrixToQuat(m);
        if (n % 4 == 0) // on the diagonal: every component
            ExpectAllNaN(q);
        else
            EXPECT_TRUE(std::isnan(q.z)); // (M[1][0] - M[0][1]) on the first branch
    }
}

TEST(SkeletonMath, LookAtFrameCode6)
{
    vec3 x, y, z;
    // A bone from the origin along +y with reference +x. Code 6 is expected to put axis 1 along
    // the bone, which gives the standard basis exactly.
    LookAtFrame(V(0, 0, 0), V(0, 2, 0), V(1, 0, 0), true, 6, x, y, z);
    ExpectVecNear(x, V(1, 0, 0), 0);
    ExpectVecNear(y, V(0, 1, 0), 0);
    ExpectVecNear(z, V(0, 0, 1), 0);

    // Without normalisation axis 1 is b - a as it is.
    LookAtFrame(V(1, 1, 1), V(1, 3, 1), V(1, 0, 0), false, 6, x, y, z);
    ExpectVecNear(y, V(0, 2, 0), 0);
    ExpectVecNear(z, V(0, 0, 1), 0);
    ExpectVecNear(x, V(2, 0, 0), 0); // s x d with the unnormalised d
}

TEST(SkeletonMath, LookAtFrameCode0)
{
    // i = 0, no parity: axis 0 = d, axis 2 = s = d x r / |d x r|, axis 1 = s x d.
    vec3 a0, a1, a2;
    LookAtFrame(V(0, 0, 0), V(3, 0, 0), V(0, 1, 0), true, 0, a0, a1, a2);
    ExpectVecNear(a0, V(1, 0, 0), 0);
    ExpectVecNear(a2, V(0, 0, 1), 0);
    ExpectVecNear(a1, V(0, 1, 0), 0);
}

struct boneCase
{
    vec3 a, b, r;
};

TEST(SkeletonMath, FrameFromBonesPointsYAlongBoneAndXTowardsReference)
{
    // Covers a reference opposite or nearly opposite to x, bones far from the origin (so b - a
    // matters), bones pointing down and bones along z.
    const std::vector<boneCase> cases = {
        {V(0, 0, 0), V(0, 1, 0), V(1, 0, 0)},
        {V(0, 0, 0), V(0, -1, 0), V(1, 0, 0)},
        {V(0, 0, 0), V(0, 1, 0), V(-1, 0, 0)},
        {V(0, 0, 0), V(0, 1, 0), V(-1, 0.01f, 0.001f)},
        {V(10, 20, -1500), V(30, 400, -1450), V(0.6f, 0.8f, 0)},
        {V(-200, 300, -2000), V(-210, 100, -2100), V(0, 0, -1)},
        {V(5, 5, 5), V(-100, 7, 3), V(0.3f, 0.3f, 0.9f)},
        {V(0, 0, -1000), V(0, 0, -2000), V(0, 1, 0)},
    };
    for (const boneCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.b.x << " " << c.b.y << " " << c.b.z);
        const quat q = FrameFromBones(c.a, c.b, c.r, 6);
        // The unit norm is checked first. The renormalised quaternion is then used for the axis
        // checks.
        const float n2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
        EXPECT_NEAR(n2, 1.0f, 1e-5f);
        const mat3 m = QuatToMatrix(Normalised(q));
        const vec3 yAxis = Apply(m, V(0, 1, 0));
        const vec3 xAxis = Apply(m, V(1, 0, 0));
        const vec3 zAxis = Apply(m, V(0, 0, 1));
        // UnitDirection(p, q) points from q to p, as VectorOperations shows, so this is the
        // direction from a to b.
        ExpectVecNear(yAxis, UnitDirection(c.b, c.a), 1e-5f);
        EXPECT_NEAR(Dot(xAxis, yAxis), 0.0f, 1e-5f);
        // x must lean towards r. This fixes the sign that orthogonality alone leaves open.
        EXPECT_GT(Dot(xAxis, c.r), 0.0f);
        // y × z = x makes the frame right-handed.
        ExpectVecNear(Cross(yAxis, zAxis), xAxis, 1e-5f);
        // x is the unit part of r perpendicular to the bone.
        const vec3 d = UnitDirection(c.b, c.a);
        // Removes r's component along d, then normalises what is left.
        const vec3 perp = NormalizedCopy(VectorDifference(c.r, Scale(d, Dot(c.r, d))));
        ExpectVecNear(xAxis, perp, 1e-4f);
    }
}

TEST(SkeletonMath, FrameFromBonesMatchesLookAtFrameColumns)
{
    const vec3 a = V(1, 2, 3), b = V(-4, 8, 1), r = V(0.2f, -0.1f, 0.97f);
    vec3 x, y, z;
    LookAtFrame(a, b, r, true, 6, x, y, z);
    mat3 m;
    // Packs the three vectors as columns, at index 3c + r, matching mat3's layout.
    const float cols[9] = {x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z};
    for (int n = 0; n < 9; ++n)
        m.m[n] = cols[n];
    const quat want = MatrixToQuat(m);
    const quat got = FrameFromBones(a, b, r, 6);
    // Exact equality: FrameFromBones is expected to give bit-identical output to the LookAtFrame
    // plus MatrixToQuat path.
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
    EXPECT_EQ(got.w, want.w);
}

TEST(SkeletonMath, FrameFromBonesDegenerateGivesNonNumbers)
{
    const std::vector<boneCase> cases = {
        {V(0, 0, 0), V(0, 0, 0), V(1, 0, 0)},         // a equal to b (two untracked slots)
        {V(5, 6, 7), V(5, 6, 7), V(0, 1, 0)},         // a equal to b
        {V(0, 0, 0), V(0, 3, 0), V(0, 1, 0)},         // r along the bone
        {V(0, 0, 0), V(0, 3, 0), V(0, -2, 0)},        // r against the bone
        {V(1, 1, 1), V(2, 2, 2), V(0.5f, 0.5f, 0.5f)}, // r parallel to b - a
        {V(0, 0, 0), V(0, 1, 0), V(0, 0, 0)},         // zero reference
        {V(fnan, 0, 0), V(0, 1, 0), V(1, 0, 0)},       // a non-number in
    };
    for (const boneCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a.x << " " << c.b.y << " " << c.r.y);
        // Each case has a zero-length bone, a zero cross product of r with the bone, or a NaN
        // input. Normalising then yields NaN throughout.
        ExpectAllNaN(FrameFromBones(c.a, c.b, c.r, 6));
    }
}

TEST(SkeletonMath, InvertMatrix4)
{
    std::vector<mat4> cases;
    cases.push_back(IdentityMatrix4());
    cases.push_back(PoseMatrix(V(100, -200, 300), Normalised(quat{0.1f, 0.2f, -0.3f, 0.9f})));
    mat4 scaled = IdentityMatrix4();
    // Non-uniform scale plus an x translation of 3. Its inverse has 1/2, 1/4 and 2 on the diagonal
    // and -3/2 as the x translation.
    scaled.m[0] = 2;
    scaled.m[5] = 4;
    scaled.m[10] = 0.5f;
    scaled.m[12] = 3;
    cases.push_back(scaled);
    // A general matrix whose bottom row is not (0, 0, 0, 1): needs the full inverse.
    mat4 general;
    // Column-major, so the bottom row is g[3], g[7], g[11], g[15] = (1, 0, 2, 5).
    const float g[16] = {2, 1, 0, 1, 0, 3, 1, 0, 1, 0, 4, 2, 0, 1, 1, 5};
    for (int n = 0; n < 16; ++n)
        general.m[n] = g[n];
    cases.push_back(general);
    for (size_t n = 0; n < cases.size(); ++n)
    {
        SCOPED_TRACE(n);
        const mat4 inv = InvertMatrix4(cases[n]);
        // Checks both inv·M and M·inv against the identity.
        const mat4 left = Product(inv, cases[n]);
        const mat4 right = Product(cases[n], inv);
        const mat4 id = IdentityMatrix4();
        for (int e = 0; e < 16; ++e)
        {
            // Translations of a few hundred: single-precision rounding of those terms.
            EXPECT_NEAR(left.m[e], id.m[e], 1e-4f) << e;
            EXPECT_NEAR(right.m[e], id.m[e], 1e-4f) << e;
        }
    }
}

TEST(SkeletonMath, InvertSingularMatrixGivesNonNumbers)
{
    mat4 flat = IdentityMatrix4();
    // Zeroing the last diagonal entry makes the determinant zero.
    flat.m[15] = 0; // rank 3
    // mat4{} is all zeros.
    for (const mat4& m : {mat4{}, flat})
    {
        const mat4 inv = InvertMatrix4(m);
        for (int e = 0; e < 16; ++e)
            EXPECT_FALSE(std::isfinite(inv.m[e])) << e;
    }
}

TEST(SkeletonMath, MultiplyMatrix4IsTransposedProduct)
{
    mat4 p, q;
    for (int n = 0; n < 16; ++n)
    {
        // Small integers, with p in 1..16 and q in -5..5, keep every product and sum exact in
        // float. That is why the comparisons below can use EXPECT_EQ.
        p.m[n] = float(n + 1);
        q.m[n] = float((n * 7) % 11) - 5.0f;
    }
    const mat4 got = MultiplyMatrix4(p, q);
    // MultiplyMatrix4(p, q) should equal (P·Q)^T, which is Q^T·P^T.
    const mat4 want = Transposed(Product(p, q));
    for (int e = 0; e < 16; ++e)
        EXPECT_EQ(got.m[e], want.m[e]) << e;
    // Element 4c + r is the sum over k of Q[4r + k] * P[4k + c].
    float e21 = 0; // r = 1, c = 2
    for (int k = 0; k < 4; ++k)
        e21 += q.m[4 * 1 + k] * p.m[4 * k + 2];
    EXPECT_EQ(got.m[4 * 2 + 1], e21);
}

TEST(SkeletonMath, RelativeTransformSharedRotation)
{
    const quat q = Normalised(quat{0.2f, -0.4f, 0.1f, 0.8f});
    const mat4 parent = PoseMatrix(V(0, 0, 0), q);
    const mat4 child = PoseMatrix(V(1, 2, 3), q);
    // With equal rotations, rel's rotation block must be the identity. Its translation must be the
    // child's offset brought into the parent's frame.
    const mat4 rel = RelativeTransform(child, parent);
    // Translation: (1, 2, 3) rotated back by R(q)^-1 = R(q)^T.
    const mat3 r = QuatToMatrix(q);
    const vec3 t = MatrixTranslation(rel);
    // The rows of R^T are the columns of R, stored at r.m[0..2], r.m[3..5] and r.m[6..8].
    const vec3 want = V(r.m[0] * 1 + r.m[1] * 2 + r.m[2] * 3, r.m[3] * 1 + r.m[4] * 2 + r.m[5] * 3,
                        r.m[6] * 1 + r.m[7] * 2 + r.m[8] * 3);
    ExpectVecNear(t, want, 1e-5f);
    // Rotation: the identity.
    const mat4 id = IdentityMatrix4();
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            EXPECT_NEAR(rel.m[4 * c + row], id.m[4 * c + row], 1e-5f);
    // An identity rotation block has trace 3, so w comes out as 1.
    const quat lq = MatrixToQuat4(rel);
    EXPECT_NEAR(lq.w, 1.0f, 1e-5f);
    EXPECT_NEAR(rel.m[15], 1.0f, 1e-6f);
}

TEST(SkeletonMath, RelativeTransformComposesBack)
{
    const mat4 parent = PoseMatrix(V(-300, 500, -2000), Normalised(quat{0.3f, 0.1f, -0.2f, 0.9f}));
    const mat4 child = PoseMatrix(V(-250, 900, -2100), Normalised(quat{-0.1f, 0.5f, 0.2f, 0.7f}));
    const mat4 rel = RelativeTransform(child, parent);
    // parent·rel reproducing child shows that rel = parent^-1·child.
    const mat4 back = Product(parent, rel);
    for (int e = 0; e < 16; ++e)
        EXPECT_NEAR(back.m[e], child.m[e], 1e-3f) << e;
    // Local position: the parent's rotation inverted applied to (child - parent).
    const vec3 d = VectorDifference(MatrixTranslation(child), MatrixTranslation(parent));
    // parent.m[0..2] is column 0 of the parent's rotation. These dot products therefore apply its
    // transpose, which is its inverse for a rotation.
    const vec3 want = V(parent.m[0] * d.x + parent.m[1] * d.y + parent.m[2] * d.z,
                        parent.m[4] * d.x + parent.m[5] * d.y + parent.m[6] * d.z,
                        parent.m[8] * d.x + parent.m[9] * d.y + parent.m[10] * d.z);
    ExpectVecNear(MatrixTranslation(rel), want, 1e-3f);
}

TEST(SkeletonMath, RelativeTransformNonNumbersTravel)
{
    mat4 parent = IdentityMatrix4();
    // A NaN in the parent's (0,0) entry must reach the result rather than be masked.
    parent.m[0] = fnan;
    const mat4 rel = RelativeTransform(IdentityMatrix4(), parent);
    EXPECT_TRUE(std::isnan(rel.m[0]));
    EXPECT_TRUE(std::isnan(MatrixToQuat4(rel).w));
}

TEST(SkeletonMath, RotateVectorIgnoresTranslation)
{
    // A rotation of pi/2 about z with a large translation. RotateVector is expected to leave the
    // translation out.
    const mat4 m = PoseMatrix(V(100, 100, 100), ToQuat(AxisQuat(2, pi / 2)));
    ExpectVecNear(RotateVector(m, V(1, 0, 0)), V(0, 1, 0), 1e-6f);
    // The tolerance grows with the 20000 magnitude, since float rounding in the rotation entries
    // is scaled by it.
    ExpectVecNear(RotateVector(m, V(0, 20000, 0)), V(-20000, 0, 0), 1e-2f);
    // CopyMatrix4 must give an element-wise exact copy.
    const mat4 c = CopyMatrix4(m);
    for (int e = 0; e < 16; ++e)
        EXPECT_EQ(c.m[e], m.m[e]);
}

TEST(SkeletonMath, VectorOperations)
{
    vec3 v = V(3, 0, 4);
    Normalize(v);
    ExpectVecNear(v, V(0.6f, 0, 0.8f), 1e-7f);
    ExpectVecNear(NormalizedCopy(V(0, -5, 0)), V(0, -1, 0), 0);
    ExpectVecNear(UnitDirection(V(1, 1, 1), V(1, 1, 3)), V(0, 0, -1), 0);
    ExpectVecNear(VectorSum(V(1, 2, 3), V(4, 5, 6)), V(5, 7, 9), 0);
    ExpectVecNear(VectorDifference(V(1, 2, 3), V(4, 5, 6)), V(-3, -3, -3), 0);
    // Consistent with (a + b)/n: (4, 8, 0)/2 = (2, 4, 0).
    ExpectVecNear(VectorMean(V(1, 2, 3), V(3, 6, -3), 2.0f), V(2, 4, 0), 0);
    // Matches -1·(a - b) = -1·(-3, -2, -1) = (3, 2, 1).
    ExpectVecNear(ScaledDifference(V(1, 2, 3), V(4, 4, 4), -1), V(3, 2, 1), 0);
    ExpectVecNear(Scale(V(1, -2, 3), 0.1f), V(0.1f, -0.2f, 0.3f), 1e-7f);
}

TEST(SkeletonMath, NormalisingZeroGivesNonNumbers)
{
    vec3 v{};
    // Normalising the zero vector is 0/0 in each component.
    Normalize(v);
    EXPECT_TRUE(std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z));
    const vec3 u = UnitDirection(V(2, 2, 2), V(2, 2, 2));
    EXPECT_TRUE(std::isnan(u.x) && std::isnan(u.y) && std::isnan(u.z));
    const vec3 w = NormalizedCopy(V(fnan, 1, 1));
    EXPECT_TRUE(std::isnan(w.x) && std::isnan(w.y) && std::isnan(w.z));
}

TEST(SkeletonMath, AllBelowZero)
{
    struct belowCase
    {
        float x, y, z;
        bool below;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The boundary lies at -1e-7. That value and anything more negative count as below, but the
    // next float towards zero does not. A component of -0.0, NaN or +inf makes the result false.
    const std::vector<belowCase> cases = {
        {-1, -1, -1e-8f, false},
        {-1, -1, -1e-7f, true},
        {-1e-7f, -1e-7f, -1e-7f, true},
        {-1, -1, std::nextafter(-1e-7f, 0.0f), false},
        {-1, -1, std::nextafter(-1e-7f, -1.0f), true},
        {-1, -1, -1, true},
        {-10, -20, -30, true},
        {0, -1, -1, false},
        {-1, 0, -1, false},
        {-1, -1, -0.0f, false},
        {1, 1, 1, false},
        {fnan, -1, -1, false},
        {-1, fnan, -1, false},
        {-1, -1, fnan, false},
        {-inf, -inf, -inf, true},
        {-1, -1, inf, false},
    };
    for (const belowCase& c : cases)
        EXPECT_EQ(AllBelowZero(c.x, c.y, c.z), c.below) << c.x << " " << c.y << " " << c.z;
}

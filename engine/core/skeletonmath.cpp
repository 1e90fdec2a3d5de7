// Rotation and matrix helpers. Single precision, column-major, no guards:
// a degenerate input yields non-numbers and they travel on unchanged.
#include "core/skeletonmath.h"

#include <cmath>

namespace
{
// Element (r, c) of a column-major 3x3 matrix.
inline float At(const mat3& m, int r, int c) { return m.m[3 * c + r]; }
inline float& At(mat3& m, int r, int c) { return m.m[3 * c + r]; }

// A non-number fails both comparisons and yields 0, like zero.
inline float Sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

inline vec3 Cross(const vec3& a, const vec3& b)
{
    return vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A zero vector has length 0, so dividing by it gives non-numbers (0/0).
inline float Length(const vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

inline vec3 Divide(const vec3& v, float d) { return vec3{v.x / d, v.y / d, v.z / d}; }

inline vec3 Negate(const vec3& v) { return vec3{-v.x, -v.y, -v.z}; }
} // namespace

// Only the diagonal, indices 0, 4, 8, is set; the rest keeps mat3's zero initialisation.
mat3 IdentityMatrix3()
{
    mat3 r;
    r.m[0] = r.m[4] = r.m[8] = 1.0f;
    return r;
}

mat4 IdentityMatrix4()
{
    mat4 r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

// The 1 - 2(...) diagonal assumes |q| = 1; an all-zero quaternion, as in a zeroed skeleton record,
// yields the identity. Example: q = (0, 0, 0.7071, 0.7071) gives (0,0) = 0, (0,1) = -1, (1,0) = 1,
// a quarter turn about z taking x to y.
mat3 QuatToMatrix(const quat& q)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    mat3 r;
    At(r, 0, 0) = 1.0f - 2.0f * (y * y + z * z);
    At(r, 0, 1) = 2.0f * (x * y - z * w);
    At(r, 0, 2) = 2.0f * (x * z + y * w);
    At(r, 1, 0) = 2.0f * (x * y + z * w);
    At(r, 1, 1) = 1.0f - 2.0f * (x * x + z * z);
    At(r, 1, 2) = 2.0f * (y * z - x * w);
    At(r, 2, 0) = 2.0f * (x * z - y * w);
    At(r, 2, 1) = 2.0f * (y * z + x * w);
    At(r, 2, 2) = 1.0f - 2.0f * (x * x + y * y);
    return r;
}

mat4 QuatToMatrix4(const quat& q)
{
    const mat3 r = QuatToMatrix(q);
    mat4 out;
    // Index 3c + r moves to 4c + r; row 3 and column 3 stay zero apart from m[15].
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            out.m[4 * c + row] = r.m[3 * c + row];
    out.m[15] = 1.0f;
    return out;
}

mat4 PoseMatrix(const vec3& p, const quat& q)
{
    mat4 out = QuatToMatrix4(q);
    // Translation sits in column 3, so the matrix maps a point v to R v + p.
    out.m[12] = p.x;
    out.m[13] = p.y;
    out.m[14] = p.z;
    return out;
}

void MatrixToEuler(const mat3& m, int code, float threshold, float& a1, float& a2, float& a3)
{
    // i is the first axis: (code AND 12) mod 3 maps 0, 4, 8, 12 to x, y, z, x. Even parity takes j
    // and k cyclically after i; odd parity swaps them.
    const bool repetition = (code & 1) != 0;
    const int parity = (code >> 1) & 1;
    const int i = (code & 12) % 3;
    const int j = (i + 1 + parity) % 3;
    const int k = (i + 2 - parity) % 3;

    if (!repetition)
    {
        // For a rotation cy is |cos a2|. Example, code 0, quarter turn about z: m(0,0) = 0, m(1,0)
        // = 1, m(2,0) = 0, so cy = 1, a2 = 0, a1 = atan2(0, 1) = 0, a3 = atan2(1, 0) = pi/2.
        const float cy = std::sqrt(At(m, i, i) * At(m, i, i) + At(m, j, i) * At(m, j, i));
        a2 = std::atan2(-At(m, k, i), cy);
        if (cy > threshold) // strict; a non-number takes the other branch
        {
            a1 = std::atan2(At(m, k, j), At(m, k, k));
            a3 = std::atan2(At(m, j, i), At(m, i, i));
        }
        else
        {
            // Near a2 = ±90 degrees only a combination of a1 and a3 is determined, so a1 is pinned
            // to 0 and a3 carries the turn, its sign set by which pole a2 is at.
            a1 = 0.0f;
            a3 = -Sign(-At(m, k, i)) * std::atan2(-At(m, j, k), At(m, j, j));
        }
    }
    else
    {
        // Repeated order: sy is |sin a2|, so a2 comes out in [0, pi].
        const float sy = std::sqrt(At(m, i, j) * At(m, i, j) + At(m, i, k) * At(m, i, k));
        a2 = std::atan2(sy, At(m, i, i));
        if (sy > threshold)
        {
            a1 = std::atan2(At(m, i, j), At(m, i, k));
            a3 = std::atan2(At(m, j, i), -At(m, k, i));
        }
        else
        {
            a1 = 0.0f;
            a3 = Sign(At(m, i, i)) * std::atan2(-At(m, j, k), At(m, j, j));
        }
    }
    // For odd parity, which swapped j and k above, all three angles change sign.
    if (parity)
    {
        a1 = -a1;
        a2 = -a2;
        a3 = -a3;
    }
}

quat MatrixToQuat(const mat3& m)
{
    const float t = At(m, 0, 0) + At(m, 1, 1) + At(m, 2, 2);
    quat q;
    // Trace branch: w = 0.5 sqrt(t + 1) is at least 0.5, so no divisor is small and w is
    // non-negative. Identity: t = 3 gives w = 1 and x = y = z = 0.
    if (t >= 0.0f)
    {
        q.w = 0.5f * std::sqrt(t + 1.0f);
        q.x = (At(m, 2, 1) - At(m, 1, 2)) * 0.25f / q.w;
        q.y = (At(m, 0, 2) - At(m, 2, 0)) * 0.25f / q.w;
        q.z = (At(m, 1, 0) - At(m, 0, 1)) * 0.25f / q.w;
        return q;
    }
    int i;
    // Otherwise i is the largest diagonal element, making v[i] the largest component, at least 0.5
    // for a rotation since w squared is below 1/4. A non-number on the diagonal fails every
    // comparison and gives i = 2.
    if (At(m, 0, 0) > At(m, 1, 1) && At(m, 0, 0) >= At(m, 2, 2))
        i = 0;
    else if (At(m, 0, 0) <= At(m, 1, 1) && At(m, 1, 1) > At(m, 2, 2))
        i = 1;
    else
        i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    float v[3];
    // Example: a half turn about x, diag(1, -1, -1), has t = -1, picks i = 0 and v[0] = 1, so q =
    // (1, 0, 0, 0). Here w may come out negative; q and -q are the same rotation.
    v[i] = 0.5f * std::sqrt(At(m, i, i) - At(m, j, j) - At(m, k, k) + 1.0f);
    v[j] = (At(m, j, i) + At(m, i, j)) * 0.25f / v[i];
    v[k] = (At(m, k, i) + At(m, i, k)) * 0.25f / v[i];
    q.w = (At(m, k, j) - At(m, j, k)) * 0.25f / v[i];
    q.x = v[0];
    q.y = v[1];
    q.z = v[2];
    return q;
}

quat MatrixToQuat4(const mat4& m)
{
    // Only the upper-left 3x3 is used; translation and the bottom row are ignored.
    mat3 r;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            r.m[3 * c + row] = m.m[4 * c + row];
    return MatrixToQuat(r);
}

void LookAtFrame(const vec3& a, const vec3& b, const vec3& r, bool normalise, int code, vec3& axis0,
                 vec3& axis1, vec3& axis2)
{
    // d runs from a to b; with normalise false it keeps its length, and t = s x d then has length
    // |d|, so the frame is not orthonormal.
    vec3 d = VectorDifference(b, a);
    if (normalise)
        d = Divide(d, Length(d));
    const int i = (code & 12) % 3;
    const int p = (code >> 1) & 1;
    // s is perpendicular to d and r; for a unit d, t = s x d is the unit direction of r's part
    // perpendicular to d. If r is parallel to d, d x r is zero and the frame becomes non-numbers.
    const vec3 dr = Cross(d, r);
    const vec3 s = Divide(dr, Length(dr));
    const vec3 t = Cross(s, d);

    // Code 0 sets axis0 = d, axis1 = t, axis2 = s; odd parity swaps the last two roles and negates
    // s, so both parities give a right-handed frame.
    vec3* axes[3] = {&axis0, &axis1, &axis2};
    *axes[i] = d;
    *axes[(i + 2 - p) % 3] = p ? Negate(s) : s;
    *axes[(i + 1 + p) % 3] = t;
}

quat FrameFromBones(const vec3& a, const vec3& b, const vec3& r, int code)
{
    vec3 x, y, z;
    // Example, code 0: a = (0,0,0), b = (0,1,0), r = (1,0,0) give x = (0,1,0), y = (1,0,0), z =
    // (0,0,-1); these become the matrix columns, so the quaternion turns the reference axes onto
    // them.
    LookAtFrame(a, b, r, true, code, x, y, z);
    mat3 m;
    m.m[0] = x.x;
    m.m[1] = x.y;
    m.m[2] = x.z;
    m.m[3] = y.x;
    m.m[4] = y.y;
    m.m[5] = y.z;
    m.m[6] = z.x;
    m.m[7] = z.y;
    m.m[8] = z.z;
    return MatrixToQuat(m);
}

mat4 InvertMatrix4(const mat4& mat)
{
    // Cofactors of the full 4x4 matrix (valid for either storage order, since the inverse of
    // the transpose is the transpose of the inverse), then division by the determinant.
    const float* m = mat.m;
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

    // Expansion along elements 0 to 3, reusing the cofactors already computed.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    mat4 out;
    for (int n = 0; n < 16; ++n)
        out.m[n] = inv[n] / det; // a singular matrix gives non-numbers
    return out;
}

mat4 MultiplyMatrix4(const mat4& p, const mat4& q)
{
    mat4 out;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += q.m[4 * r + k] * p.m[4 * k + c];
            out.m[4 * c + r] = sum;
        }
    return out;
}

mat4 RelativeTransform(const mat4& child, const mat4& parent)
{
    const mat4 product = MultiplyMatrix4(InvertMatrix4(parent), child); // (parent^-1 child)^T
    mat4 out;
    // Transposing back leaves parent^-1 child. Example: identity rotations, parent at (1,0,0),
    // child at (3,0,0) give translation (2,0,0).
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out.m[4 * c + r] = product.m[4 * r + c];
    return out;
}

vec3 RotateVector(const mat4& m, const vec3& v)
{
    // Only the upper-left 3x3 acts and the translation is ignored, so v is treated as a direction.
    return vec3{m.m[0] * v.x + m.m[4] * v.y + m.m[8] * v.z, m.m[1] * v.x + m.m[5] * v.y + m.m[9] * v.z,
                m.m[2] * v.x + m.m[6] * v.y + m.m[10] * v.z};
}

vec3 MatrixTranslation(const mat4& m) { return vec3{m.m[12], m.m[13], m.m[14]}; }

mat4 CopyMatrix4(const mat4& m) { return m; }

void Normalize(vec3& v) { v = Divide(v, Length(v)); }

vec3 NormalizedCopy(const vec3& v) { return Divide(v, Length(v)); }

// Points from b to a; equal points give non-numbers.
vec3 UnitDirection(const vec3& a, const vec3& b) { return NormalizedCopy(VectorDifference(a, b)); }

vec3 VectorSum(const vec3& a, const vec3& b) { return vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }

vec3 VectorDifference(const vec3& a, const vec3& b) { return vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

// With d = 2 this is the midpoint: (0,0,0) and (2,4,6) give (1,2,3).
vec3 VectorMean(const vec3& a, const vec3& b, float d) { return Divide(VectorSum(a, b), d); }

vec3 ScaledDifference(const vec3& a, const vec3& b, int n)
{
    const float f = float(n);
    const vec3 d = VectorDifference(a, b);
    return vec3{d.x * f, d.y * f, d.z * f};
}

vec3 Scale(const vec3& a, float s) { return vec3{a.x * s, a.y * s, a.z * s}; }

bool AllBelowZero(float x, float y, float z)
{
    // A component of exactly 0 or -1e-8 is not below, so (-1, -1, -1e-8) gives false.
    const float limit = -1e-7f;
    return x <= limit && y <= limit && z <= limit;
}

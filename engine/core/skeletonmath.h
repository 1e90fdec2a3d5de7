// Single-precision math of the skeleton code: vectors, quaternions, 3x3 and 4x4 matrices.
// Column vectors, right-handed rotations, radians. Nothing normalises, checks or guards:
// non-numbers from a degenerate input travel on unchanged. Pure functions, any thread.
#pragma once

struct vec3
{
    float x = 0, y = 0, z = 0;
};

// Rotation quaternion, w the scalar part. Value-initialised to all zeros (not the identity),
// so a zeroed skeleton record is all zeros; IdentityQuat() gives (0, 0, 0, 1).
struct quat
{
    float x = 0, y = 0, z = 0, w = 0;
};

inline quat IdentityQuat() { return quat{0, 0, 0, 1}; }

// Column-major: element (r, c) at index 3c + r.
struct mat3
{
    float m[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};

// Column-major: element (r, c) at index 4c + r; translation in 12, 13, 14.
struct mat4
{
    float m[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};

mat3 IdentityMatrix3();
mat4 IdentityMatrix4();

mat3 QuatToMatrix(const quat& q);
mat4 QuatToMatrix4(const quat& q);
mat4 PoseMatrix(const vec3& p, const quat& q);

// Euler decomposition by packed order code (bit 0 repetition, bit 1 odd parity, bits 2-3 first
// axis). Code 0 gives M = Rz(a3) * Ry(a2) * Rx(a1).
void MatrixToEuler(const mat3& m, int code, float threshold, float& a1, float& a2, float& a3);

quat MatrixToQuat(const mat3& m);
quat MatrixToQuat4(const mat4& m);

// Frame whose axis (code AND 12) mod 3 points from a to b, leaning towards r.
void LookAtFrame(const vec3& a, const vec3& b, const vec3& r, bool normalise, int code, vec3& axis0,
                 vec3& axis1, vec3& axis2);
quat FrameFromBones(const vec3& a, const vec3& b, const vec3& r, int code);

mat4 InvertMatrix4(const mat4& m);
// Transpose of the product p * q; only RelativeTransform uses it.
mat4 MultiplyMatrix4(const mat4& p, const mat4& q);
// parent^-1 * child.
mat4 RelativeTransform(const mat4& child, const mat4& parent);
vec3 RotateVector(const mat4& m, const vec3& v);
vec3 MatrixTranslation(const mat4& m);
mat4 CopyMatrix4(const mat4& m);

void Normalize(vec3& v);
vec3 NormalizedCopy(const vec3& v);
// (a - b) / |a - b|
vec3 UnitDirection(const vec3& a, const vec3& b);
vec3 VectorSum(const vec3& a, const vec3& b);
vec3 VectorDifference(const vec3& a, const vec3& b);
// (a + b) / d
vec3 VectorMean(const vec3& a, const vec3& b, float d);
// (a - b) * n
vec3 ScaledDifference(const vec3& a, const vec3& b, int n);
vec3 Scale(const vec3& a, float s);
// Each of x, y, z <= -1e-7; a non-number is not below.
bool AllBelowZero(float x, float y, float z);

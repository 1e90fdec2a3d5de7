// Small vector and rotation types for the synthetic scene (millimetres, right-handed:
// x to the sensor's right, y up, z away from the sensor). Plain values, no threads.
#pragma once

#include <cmath>

namespace vsensor
{

struct Vec3
{
    float x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 normalized(Vec3 a)
{
    const float l = length(a);
    return l > 0 ? a * (1.0f / l) : Vec3{};
}
inline Vec3 lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

// Rotation as three orthonormal columns (the frame's x, y and z axes in world space).
struct Frame3
{
    Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
};

// Rotation about the vertical axis by yaw radians (positive turns x towards -z).
inline Frame3 yawFrame(float yaw)
{
    const float c = std::cos(yaw), s = std::sin(yaw);
    return {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
}

inline Vec3 toWorld(const Frame3& f, Vec3 local) { return f.x * local.x + f.y * local.y + f.z * local.z; }

} // namespace vsensor

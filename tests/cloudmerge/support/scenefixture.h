// Test scenes for the cloud merge program: a room corner with a floor, two walls, a box, a step
// and a sphere, rendered onto the sensor's 640 x 480 grid from a chosen pose with the capture
// program's point equations (integer millimetre depths), and written as BIN files with a
// colour image beside them. Plain functions; any thread.
#pragma once

#include <Eigen/Geometry>

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures
{

constexpr uint64_t kZPD = 120;          // millimetres
constexpr double kPixelSize = 0.2084;   // millimetres
constexpr int kGridPoints = 640 * 480;

// A sensor pose (sensor to room). Clouds rendered from pose B and aligned onto pose A's cloud
// (A the identity) need exactly the transformation B.
Eigen::Affine3f Pose(float degrees, const Eigen::Vector3f& axis, const Eigen::Vector3f& translation);

// 307200 points (x, y, z), z negative ahead, (0, 0, 0) where no surface lies within 4 m or the
// back wall's window opens. Pixels of every dropout-th row and column are left without depth
// when dropout is above 0 (gaps for the filling to close).
std::vector<float> RenderScene(const Eigen::Affine3f& pose, int dropout = 0);

// The per-point transformation of a grid, invalid points left at (0, 0, 0).
std::vector<float> Transformed(const std::vector<float>& points, const Eigen::Affine3f& transformation);

// BIN files through the shared writers (v0.10 raw, v0.15 compressed); true when whole.
bool WriteBIN(const std::string& path, const std::vector<float>& points, bool compressed,
              uint64_t zpd = kZPD, double pixelSize = kPixelSize);

// A 640 x 480 24-bit image (format by extension: .bmp or .png) whose pixel (c, r) is
// (r mod 256, c mod 256, 128), except pixel (0, 0), which is pure red.
bool WriteColorImage(const std::string& path);

// Angle in degrees and translation length between two rigid transformations.
void PoseError(const Eigen::Matrix4f& a, const Eigen::Matrix4f& b, double* degrees, double* metres);

} // namespace fixtures

/*
 * Renders a synthetic room by casting one ray per sensor pixel from a pose and keeping the nearest
 * hit among the floor, the left wall, the back wall (with a window hole), two boxes and a sphere.
 * Each hit depth is rounded to whole millimetres, and x, y, z are rebuilt from it with the
 * pixel-size and ZPD equations. The other helpers transform such grids, write them through the
 * shared BIN exporters, paint a patterned colour image with FreeImage, and measure the angle and
 * distance between two poses.
 */
#include "scenefixture.h"

#include "formats/binfile.h"

#include <FreeImage.h>

#include <cmath>
#include <limits>

namespace fixtures
{
namespace
{
const float kNoHit = std::numeric_limits<float>::infinity();

// Smallest t > 0 at which origin + t * direction meets an axis-aligned box, or kNoHit.
float HitBox(const Eigen::Vector3f& o, const Eigen::Vector3f& d, const Eigen::Vector3f& lo, const Eigen::Vector3f& hi)
{
    // Slab intersection: tNear starts at 0, so entries behind the origin are clipped, and an
    // origin inside the box leaves tNear at 0, which the last line turns into kNoHit.
    float tNear = 0.0f, tFar = kNoHit;
    for (int a = 0; a < 3; ++a)
    {
        // A ray parallel to this pair of planes hits only if the origin already lies between them.
        if (std::fabs(d[a]) < 1e-9f)
        {
            if (o[a] < lo[a] || o[a] > hi[a])
                return kNoHit;
            continue;
        }
        float t0 = (lo[a] - o[a]) / d[a], t1 = (hi[a] - o[a]) / d[a];
        if (t0 > t1)
            std::swap(t0, t1);
        tNear = std::max(tNear, t0);
        tFar = std::min(tFar, t1);
        if (tNear > tFar)
            return kNoHit;
    }
    return tNear > 0.0f ? tNear : kNoHit;
}

float HitSphere(const Eigen::Vector3f& o, const Eigen::Vector3f& d, const Eigen::Vector3f& centre, float radius)
{
    const Eigen::Vector3f oc = o - centre;
    const float a = d.dot(d), b = 2.0f * oc.dot(d), c = oc.dot(oc) - radius * radius;
    const float disc = b * b - 4 * a * c;
    if (disc < 0)
        return kNoHit;
    // Only the nearer root is tried, so an origin inside the sphere gets kNoHit.
    const float t = (-b - std::sqrt(disc)) / (2 * a);
    return t > 0 ? t : kNoHit;
}

// Plane n . p = offset, hit from either side.
float HitPlane(const Eigen::Vector3f& o, const Eigen::Vector3f& d, const Eigen::Vector3f& n, float offset)
{
    const float den = n.dot(d);
    if (std::fabs(den) < 1e-9f)
        return kNoHit;
    // For the floor (n = UnitY, offset -1), an origin at y = 0 with d.y = -0.5 gives t = (-1 - 0)
    // / -0.5 = 2.
    const float t = (offset - n.dot(o)) / den;
    return t > 0 ? t : kNoHit;
}

float HitRoom(const Eigen::Vector3f& o, const Eigen::Vector3f& d)
{
    float t = kNoHit;
    t = std::min(t, HitPlane(o, d, Eigen::Vector3f::UnitY(), -1.0f));                 // floor
    t = std::min(t, HitPlane(o, d, Eigen::Vector3f::UnitX(), -1.4f));                 // left wall
    const float back = HitPlane(o, d, Eigen::Vector3f::UnitZ(), -3.2f);                // back wall
    const Eigen::Vector3f onBack = o + back * d;
    // Rays meeting the back wall inside this rectangle pass through it, and the pixel stays empty
    // unless something nearer was hit.
    const bool window = onBack.x() > 0.3f && onBack.x() < 0.9f && onBack.y() > 0.1f && onBack.y() < 0.6f;
    if (!window)
        t = std::min(t, back);
    t = std::min(t, HitBox(o, d, {0.1f, -1.0f, -2.6f}, {0.6f, -0.55f, -2.1f}));       // box
    t = std::min(t, HitBox(o, d, {-1.4f, -1.0f, -3.2f}, {-0.5f, -0.8f, -2.7f}));      // step
    t = std::min(t, HitSphere(o, d, {-0.55f, -0.35f, -2.0f}, 0.28f));                 // sphere
    return t;
}
} // namespace

Eigen::Affine3f Pose(float degrees, const Eigen::Vector3f& axis, const Eigen::Vector3f& translation)
{
    Eigen::Affine3f pose = Eigen::Affine3f::Identity();
    pose.translate(translation);
    // Translate then rotate, so a sensor point p maps to translation + R p.
    pose.rotate(Eigen::AngleAxisf(degrees * float(M_PI) / 180.0f, axis.normalized()));
    return pose;
}

std::vector<float> RenderScene(const Eigen::Affine3f& pose, int dropout)
{
    std::vector<float> points(size_t(kGridPoints) * 3, 0.0f);
    // k is the ray slope per pixel: 0.2084 / 120 ≈ 0.001737, so column 640 (c - 320 = 320) gets an
    // x slope of about 0.556.
    const double k = kPixelSize / double(kZPD);
    const Eigen::Vector3f origin = pose.translation();
    for (int r = 0; r < 480; ++r)
        for (int c = 0; c < 640; ++c)
        {
            // With dropout 8, every row and column whose index mod 8 is 4 stays empty.
            if (dropout > 0 && (r % dropout == dropout / 2 || c % dropout == dropout / 2))
                continue;
            // Sensor ray through the pixel at 1 m depth.
            const Eigen::Vector3f ray(float(k * (c - 320)), float(-k * (r - 240)), -1.0f);
            // The sensor-frame ray has z = -1, so t is the hit's depth along the sensor axis in
            // metres.
            const float t = HitRoom(origin, pose.linear() * ray);
            // Written as a negation so that both misses (infinity) and hits beyond 4 m leave the
            // pixel at zero.
            if (!(t < 4.0f))
                continue;
            const double d = std::round(t * 1000.0); // the sensor's millimetres
            float* p = &points[size_t(r * 640 + c) * 3];
            // Example: d = 2000 and c = 420 give x = 0.2084 * 0.001 * 2000 * 100 / 120 ≈ 0.347 m.
            p[0] = float(kPixelSize * 0.001 * d * (c - 320) / double(kZPD));
            p[1] = float(-kPixelSize * 0.001 * d * (r - 240) / double(kZPD));
            p[2] = float(-0.001 * d);
        }
    return points;
}

std::vector<float> Transformed(const std::vector<float>& points, const Eigen::Affine3f& transformation)
{
    std::vector<float> moved(points.size(), 0.0f);
    for (size_t i = 0; i + 2 < points.size(); i += 3)
    {
        // Points with zero z have no depth and stay at (0, 0, 0) rather than being moved.
        if (points[i + 2] == 0.0f)
            continue;
        const Eigen::Vector3f p = transformation * Eigen::Vector3f(points[i], points[i + 1], points[i + 2]);
        moved[i] = p.x();
        moved[i + 1] = p.y();
        moved[i + 2] = p.z();
    }
    return moved;
}

bool WriteBIN(const std::string& path, const std::vector<float>& points, bool compressed, uint64_t zpd, double pixelSize)
{
    const int32_t count = int32_t(points.size() / 3);
    formats::ExportConsole quiet;
    return compressed ? formats::ExportBINCompressed(path, points.data(), count, zpd, pixelSize, quiet)
                      : formats::ExportBIN(path, points.data(), count, zpd, pixelSize, quiet);
}

bool WriteColorImage(const std::string& path)
{
    FIBITMAP* image = FreeImage_Allocate(640, 480, 24);
    if (!image)
        return false;
    for (int r = 0; r < 480; ++r)
    {
        // Scan lines are flipped so that r counts from the top.
        BYTE* line = FreeImage_GetScanLine(image, 479 - r); // FreeImage counts rows from the bottom
        for (int c = 0; c < 640; ++c)
        {
            BYTE* px = line + 3 * c;
            const bool corner = r == 0 && c == 0;
            px[FI_RGBA_RED] = corner ? 255 : BYTE(r % 256);
            px[FI_RGBA_GREEN] = corner ? 0 : BYTE(c % 256);
            px[FI_RGBA_BLUE] = corner ? 0 : 128;
        }
    }
    const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(path.c_str());
    const bool saved = format != FIF_UNKNOWN && FreeImage_Save(format, image, path.c_str(), 0);
    FreeImage_Unload(image);
    return saved;
}

void PoseError(const Eigen::Matrix4f& a, const Eigen::Matrix4f& b, double* degrees, double* metres)
{
    // The angle comes from the relative rotation a⁻¹b, while the distance compares the two
    // translation columns directly.
    const Eigen::Matrix4f delta = a.inverse() * b;
    const Eigen::AngleAxisf rotation(Eigen::Matrix3f(delta.topLeftCorner<3, 3>()));
    *degrees = std::fabs(rotation.angle()) * 180.0 / M_PI;
    *metres = (a.topRightCorner<3, 1>() - b.topRightCorner<3, 1>()).norm();
}

} // namespace fixtures

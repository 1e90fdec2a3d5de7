// Test helpers of the skeleton suite: a unique temporary folder, a fake tracker behind the
// solver's joint source, and a posed stick figure with known bone lengths.
#pragma once

#include <XnOpenNI.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/skeletondata.h"
#include "skeleton/skeletonjointsource.h"

class tempFolder
{
  public:
    tempFolder()
    {
        char pattern[] = "/tmp/dc_skeleton_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~tempFolder() { std::filesystem::remove_all(path); }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// Whole files as bytes, and whether anything stands under a name (a dangling link too).
inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline bool Exists(const std::string& path)
{
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// Joints as the tracker reports them: millimetres, z positive away from the sensor.
class fakeTracker : public skeletonJointSource
{
  public:
    void Set(XnSkeletonJoint joint, float x, float y, float z, float confidence)
    {
        XnSkeletonJointPosition p{};
        p.position = XnVector3D{x, y, z};
        p.fConfidence = confidence;
        joints[joint] = p;
    }
    void GetJoint(XnNodeHandle, XnUserID, XnSkeletonJoint joint, XnSkeletonJointPosition& out) override
    {
        ++reads;
        auto it = joints.find(joint);
        if (it != joints.end())
            out = it->second;
    }
    bool IsCalibrating(XnNodeHandle, XnUserID) override { return calibrating; }
    bool IsTracking(XnNodeHandle, XnUserID) override { return tracking; }

    std::map<int, XnSkeletonJointPosition> joints;
    bool calibrating = false;
    bool tracking = true;
    int reads = 0;
};

// Any non-null handle: the fake tracker never looks at it.
inline XnNodeHandle FakeGenerator()
{
    return reinterpret_cast<XnNodeHandle>(static_cast<uintptr_t>(0x1000));
}

// A small double-precision kit for building and checking poses independently of the solver.
struct dvec
{
    double x = 0, y = 0, z = 0;
};
inline dvec operator+(dvec a, dvec b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline dvec operator-(dvec a, dvec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline dvec operator*(double s, dvec a)
{
    return {s * a.x, s * a.y, s * a.z};
}
inline double Dot(dvec a, dvec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline double Len(dvec a)
{
    return std::sqrt(Dot(a, a));
}
inline dvec Unit(dvec a)
{
    return (1.0 / Len(a)) * a;
}
inline dvec Cross(dvec a, dvec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct dmat
{
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};
inline dmat operator*(const dmat& a, const dmat& b)
{
    dmat r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}
inline dvec operator*(const dmat& a, dvec v)
{
    return {a.m[0][0] * v.x + a.m[0][1] * v.y + a.m[0][2] * v.z,
            a.m[1][0] * v.x + a.m[1][1] * v.y + a.m[1][2] * v.z,
            a.m[2][0] * v.x + a.m[2][1] * v.y + a.m[2][2] * v.z};
}
// Right-handed rotation about axis 0 (x), 1 (y) or 2 (z), angle in degrees.
inline dmat AxisRotation(int axis, double degrees)
{
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    dmat r;
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    r.m[i][i] = c;
    r.m[i][j] = -s;
    r.m[j][i] = s;
    r.m[j][j] = c;
    return r;
}

// Bone lengths of the stick figure, millimetres.
struct figureBones
{
    double halfHips = 100, spine = 250, neck = 200, head = 150;
    double shoulderOut = 170, shoulderUp = 150; // from the torso joint
    double upperArm = 280, foreArm = 260, thigh = 420, shin = 400;
};

// Joint angles (degrees) and placement of the figure.
struct figurePose
{
    dvec place{-150, 80, -2600}; // waist, sensor space (z negative in front)
    double yaw = 23, pitch = 7, roll = -4;
    double armOutL = 55, armFwdL = 20, elbowL = 35;
    double armOutR = 62, armFwdR = -15, elbowR = 48;
    double legFwdL = 12, legOutL = 6, kneeL = 25;
    double legFwdR = -9, legOutR = 4, kneeR = 15;
    double nod = 14, headTurn = 9;
};

// Slot positions (sensor space, millimetres) of the posed figure.
inline std::map<int, dvec> PoseFigure(const figurePose& p, const figureBones& b = figureBones())
{
    const dmat body = AxisRotation(1, p.yaw) * AxisRotation(0, p.pitch) * AxisRotation(2, p.roll);
    auto at = [&](dvec local) { return p.place + body * local; };
    std::map<int, dvec> s;
    const dvec down{0, -1, 0};
    s[SLOT_WAIST] = at({0, 0, 0});
    s[SLOT_TORSO] = at({0, b.spine, 0});
    s[SLOT_NECK] = at({0, b.spine + b.neck, 0});
    s[SLOT_HEAD] = at(dvec{0, b.spine + b.neck, 0} +
                      (AxisRotation(1, p.headTurn) * AxisRotation(0, p.nod)) * dvec{0, b.head, 0});
    const dvec shoulderL{b.shoulderOut, b.spine + b.shoulderUp, 0},
        shoulderR{-b.shoulderOut, b.spine + b.shoulderUp, 0};
    const dmat armL = AxisRotation(2, p.armOutL) * AxisRotation(0, -p.armFwdL);
    const dmat armR = AxisRotation(2, -p.armOutR) * AxisRotation(0, -p.armFwdR);
    const dvec elbowL = shoulderL + armL * (b.upperArm * down);
    const dvec elbowR = shoulderR + armR * (b.upperArm * down);
    s[SLOT_SHOULDER_L] = at(shoulderL);
    s[SLOT_SHOULDER_R] = at(shoulderR);
    s[SLOT_ELBOW_L] = at(elbowL);
    s[SLOT_ELBOW_R] = at(elbowR);
    s[SLOT_HAND_L] = at(elbowL + (armL * AxisRotation(0, -p.elbowL)) * (b.foreArm * down));
    s[SLOT_HAND_R] = at(elbowR + (armR * AxisRotation(0, -p.elbowR)) * (b.foreArm * down));
    const dvec hipL{b.halfHips, 0, 0}, hipR{-b.halfHips, 0, 0};
    const dmat legL = AxisRotation(2, p.legOutL) * AxisRotation(0, -p.legFwdL);
    const dmat legR = AxisRotation(2, -p.legOutR) * AxisRotation(0, -p.legFwdR);
    const dvec kneeL = hipL + legL * (b.thigh * down), kneeR = hipR + legR * (b.thigh * down);
    s[SLOT_HIP_L] = at(hipL);
    s[SLOT_HIP_R] = at(hipR);
    s[SLOT_KNEE_L] = at(kneeL);
    s[SLOT_KNEE_R] = at(kneeR);
    s[SLOT_FOOT_L] = at(kneeL + (legL * AxisRotation(0, p.kneeL)) * (b.shin * down));
    s[SLOT_FOOT_R] = at(kneeR + (legR * AxisRotation(0, p.kneeR)) * (b.shin * down));
    return s;
}

// Feeds the figure to the fake tracker at full confidence (the waist is the solver's own mean).
inline void FeedFigure(fakeTracker& tracker, const std::map<int, dvec>& figure)
{
    for (const auto& entry : figure)
    {
        const int joint = SkeletonSlot(entry.first).trackerJoint;
        if (joint == 0)
            continue;
        tracker.Set(static_cast<XnSkeletonJoint>(joint), static_cast<float>(entry.second.x),
                    static_cast<float>(entry.second.y), static_cast<float>(-entry.second.z), 1.0f);
    }
}

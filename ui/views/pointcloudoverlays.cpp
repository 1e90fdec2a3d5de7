// The 3D view's overlays: joints, bones (global lines and the local hierarchy), joint axes, the
// wrist search spheres and the user labels. GUI thread, inside paintGL; they read only the
// paint's copies of the engine's data.
#include <GL/glew.h>

#include "views/pointcloud.h"

#include <GL/glu.h>

#include <QString>

namespace
{
// kMm scales engine coordinates by a thousandth into view units; kDegrees is 180/π and turns
// MatrixToEuler's angles into glRotatef degrees.
constexpr float kMm = 0.001f;
constexpr float kDegrees = 57.29578f;

// The joints drawn, in order; the wrists only with the wrist extension.
constexpr int kJointSlots[] = {SLOT_WAIST,   SLOT_TORSO,   SLOT_NECK,   SLOT_HEAD,       SLOT_SHOULDER_L,
                               SLOT_ELBOW_L, SLOT_WRIST_L, SLOT_HAND_L, SLOT_SHOULDER_R, SLOT_ELBOW_R,
                               SLOT_WRIST_R, SLOT_HAND_R,  SLOT_HIP_L,  SLOT_KNEE_L,     SLOT_FOOT_L,
                               SLOT_HIP_R,   SLOT_KNEE_R,  SLOT_FOOT_R};

bool IsWrist(int slot)
{
    return slot == SLOT_WRIST_L || slot == SLOT_WRIST_R;
}

// Emits one scaled vertex; the caller opens and closes the glBegin block.
void Vertex(const vec3& p)
{
    glVertex3f(p.x * kMm, p.y * kMm, p.z * kMm);
}

struct labelStyle
{
    QString state;
    float r, g;
};

// Calibrating outranks tracking: a calibrating user is yellow (red 1, green 1), a tracked one
// green, and any other red.
labelStyle StateOf(const userInfo& user)
{
    if (user.calibrating)
        return {QStringLiteral("[Calibrating]"), 1.0f, 1.0f};
    if (user.tracking)
        return {QStringLiteral("[Tracking]"), 0.0f, 1.0f};
    return {QStringLiteral("[Looking for Psi Pose]"), 1.0f, 0.0f};
}
} // namespace

void pointCloud::DrawAxis(float length)
{
    // Red, green and blue lines along x, y and z from the current origin; the colour goes back to
    // white for the next draw.
    glBegin(GL_LINES);
    glColor4f(1, 0, 0, 1);
    glVertex3f(0, 0, 0);
    glVertex3f(length, 0, 0);
    glColor4f(0, 1, 0, 1);
    glVertex3f(0, 0, 0);
    glVertex3f(0, length, 0);
    glColor4f(0, 0, 1, 1);
    glVertex3f(0, 0, 0);
    glVertex3f(0, 0, length);
    glEnd();
    glColor4f(1, 1, 1, 1);
}

void pointCloud::TransformJoint(float x, float y, float z, const quat& q)
{
    float a1 = 0, a2 = 0, a3 = 0;
    // The quaternion becomes a matrix and then three angles, applied as z, then y, then x
    // rotations, giving Rz·Ry·Rx.
    MatrixToEuler(QuatToMatrix(q), 0, 0.0001f, a1, a2, a3);
    // Leaves the joint's transform on the current matrix; callers push and pop around it.
    glTranslatef(x * kMm, y * kMm, z * kMm);
    glRotatef(a3 * kDegrees, 0, 0, 1);
    glRotatef(a2 * kDegrees, 0, 1, 0);
    glRotatef(a1 * kDegrees, 1, 0, 0);
}

void pointCloud::DrawJointAxis(float length, const vec3& position, const quat& rotation)
{
    glPushMatrix();
    TransformJoint(position.x, position.y, position.z, rotation);
    DrawAxis(length);
    glPopMatrix();
}

void pointCloud::DrawBone(float x, float y, float z)
{
    // A line from the current origin to the child's local offset, in the parent's frame.
    glColor4fv(boneLocalColor);
    glLineWidth(lineWidth);
    glBegin(GL_LINES);
    glVertex3f(0, 0, 0);
    glVertex3f(x * kMm, y * kMm, z * kMm);
    glEnd();
    if (showAxis)
    {
        glLineWidth(axisLineWidth);
        DrawAxis(axisLength);
    }
    glColor4f(1, 1, 1, 1);
}

void pointCloud::DrawJoint(float x, float y, float z, float confidence)
{
    // Joints with confidence under 0.5 show red, the others white.
    if (confidence < 0.5f)
        glColor4f(1, 0, 0, 1);
    else
        glColor4f(1, 1, 1, 1);
    glBegin(GL_POINTS);
    glVertex3f(x * kMm, y * kMm, z * kMm);
    glEnd();
}

void pointCloud::DrawSphere(float radius, float x, float y, float z)
{
    glPushMatrix();
    glTranslatef(x * kMm, y * kMm, z * kMm);
    // The quadric is made on first use and kept; the destructor frees it.
    if (!sphere)
    {
        sphere = gluNewQuadric();
        if (sphere)
            gluQuadricDrawStyle(sphere, GLU_FILL);
    }
    if (sphere)
        gluSphere(sphere, radius, 12, 6);
    glPopMatrix();
}

void pointCloud::DrawBonesGlobal()
{
    const skeletonData& s = frame.skeleton;
    // Nothing is drawn until a user is tracked, which also covers the no-user skeleton.
    if (!s.tracking)
        return;
    glColor4fv(boneGlobalColor);
    glLineWidth(lineWidth);
    auto bone = [&s](int a, int b)
    {
        Vertex(s.joints[a].position);
        Vertex(s.joints[b].position);
    };
    glBegin(GL_LINES);
    bone(SLOT_WAIST, SLOT_TORSO);
    bone(SLOT_TORSO, SLOT_NECK);
    bone(SLOT_NECK, SLOT_HEAD);
    bone(SLOT_NECK, SLOT_SHOULDER_L);
    bone(SLOT_SHOULDER_L, SLOT_ELBOW_L);
    // Without the wrists, the forearm runs straight from elbow to hand.
    if (showWrists)
    {
        bone(SLOT_ELBOW_L, SLOT_WRIST_L);
        bone(SLOT_WRIST_L, SLOT_HAND_L);
    }
    else
        bone(SLOT_ELBOW_L, SLOT_HAND_L);
    bone(SLOT_NECK, SLOT_SHOULDER_R);
    bone(SLOT_SHOULDER_R, SLOT_ELBOW_R);
    if (showWrists)
    {
        bone(SLOT_ELBOW_R, SLOT_WRIST_R);
        bone(SLOT_WRIST_R, SLOT_HAND_R);
    }
    else
        bone(SLOT_ELBOW_R, SLOT_HAND_R);
    bone(SLOT_WAIST, SLOT_HIP_L);
    bone(SLOT_HIP_L, SLOT_KNEE_L);
    bone(SLOT_KNEE_L, SLOT_FOOT_L);
    bone(SLOT_WAIST, SLOT_HIP_R);
    bone(SLOT_HIP_R, SLOT_KNEE_R);
    bone(SLOT_KNEE_R, SLOT_FOOT_R);
    glEnd();
    if (showAxis)
    {
        glLineWidth(axisLineWidth);
        // Each joint's axes use its global rotation at its global position; wrists are skipped
        // unless shown.
        for (int slot : kJointSlots)
            if (showWrists || !IsWrist(slot))
                DrawJointAxis(axisLength, s.joints[slot].position, s.rotations[slot].globalRotation);
    }
    glColor4f(1, 1, 1, 1);
}

// Pushes a matrix and moves into the joint's local frame; each call needs one glPopMatrix later.
void pointCloud::EnterJoint(int slot)
{
    const skeletonData& s = frame.skeleton;
    glPushMatrix();
    const vec3& p = s.joints[slot].localPosition;
    TransformJoint(p.x, p.y, p.z, s.rotations[slot].localRotation);
}

void pointCloud::BoneTo(int slot)
{
    const vec3& p = frame.skeleton.joints[slot].localPosition;
    DrawBone(p.x, p.y, p.z);
}

void pointCloud::DrawBonesLocal()
{
    if (!frame.skeleton.tracking)
        return;
    // The stack is balanced: entering shoulder and elbow takes two pops, and the wrist's extra
    // push gets its own pop.
    auto limb = [this](int shoulder, int elbow, int wrist, int hand)
    {
        BoneTo(shoulder);
        EnterJoint(shoulder);
        BoneTo(elbow);
        EnterJoint(elbow);
        if (showWrists)
        {
            BoneTo(wrist);
            EnterJoint(wrist);
            BoneTo(hand);
            glPopMatrix();
        }
        else
            BoneTo(hand);
        glPopMatrix();
        glPopMatrix();
    };
    auto leg = [this](int hip, int knee, int foot)
    {
        BoneTo(hip);
        EnterJoint(hip);
        BoneTo(knee);
        EnterJoint(knee);
        BoneTo(foot);
        glPopMatrix();
        glPopMatrix();
    };
    EnterJoint(SLOT_WAIST);
    BoneTo(SLOT_TORSO);
    EnterJoint(SLOT_TORSO);
    BoneTo(SLOT_NECK);
    EnterJoint(SLOT_NECK);
    BoneTo(SLOT_HEAD);
    // Leaves the neck frame, so the shoulders hang from the torso frame.
    glPopMatrix();
    limb(SLOT_SHOULDER_L, SLOT_ELBOW_L, SLOT_WRIST_L, SLOT_HAND_L);
    limb(SLOT_SHOULDER_R, SLOT_ELBOW_R, SLOT_WRIST_R, SLOT_HAND_R);
    // Back to the waist frame, where the hips start; the last pop matches EnterJoint(SLOT_WAIST).
    glPopMatrix();
    leg(SLOT_HIP_L, SLOT_KNEE_L, SLOT_FOOT_L);
    leg(SLOT_HIP_R, SLOT_KNEE_R, SLOT_FOOT_R);
    glPopMatrix();
}

void pointCloud::DrawSearchRadii()
{
    if (!frame.skeleton.tracking)
        return;
    // Translucent purple (alpha 0.2), blended additively by the function set in initializeGL.
    glColor4f(0.5f, 0.0f, 1.0f, 0.2f);
    glEnable(GL_BLEND);
    DrawSphere(frame.wristSearchRadius, frame.wristLeft[0], frame.wristLeft[1], frame.wristLeft[2]);
    DrawSphere(frame.wristSearchRadius, frame.wristRight[0], frame.wristRight[1], frame.wristRight[2]);
    glColor4f(1, 1, 1, 1);
    glDisable(GL_BLEND);
}

void pointCloud::DrawJoints()
{
    const skeletonData& s = frame.skeleton;
    if (!s.tracking)
        return;
    const bool quads = drawingMode == 1;
    if (quads)
        glDisable(GL_DEPTH_TEST);
    glPointSize(5.0f);
    for (int slot : kJointSlots)
    {
        if (IsWrist(slot) && !showWrists)
            continue;
        const vec3& p = s.joints[slot].position;
        // The confidence is read from the entry at SkeletonSlot(slot).mirrorSlot.
        DrawJoint(p.x, p.y, p.z, s.confidence[SkeletonSlot(slot).mirrorSlot]);
    }
    // Leaves the depth test on for the labels that follow, so quads hide them.
    if (quads)
        glEnable(GL_DEPTH_TEST);
}

void pointCloud::DrawUserText()
{
    if (frame.users.isEmpty())
        return;
    for (const userInfo& user : frame.users)
    {
        // User id 3 is labelled User3.
        const QString name = QStringLiteral("User%1").arg(user.id);
        const labelStyle style = StateOf(user);
        const double x = user.centerOfMass[0] * kMm;
        const double y = user.centerOfMass[1] * kMm;
        const double z = -(user.centerOfMass[2] * kMm);
        // Labels are centred by an estimated width, 14 × 0.5 × 0.005 per character: a five-letter
        // name shifts left by 0.175.
        const double nameX = x - name.size() * 14 * 0.5 * 0.005;
        const double stateX = x - style.state.size() * 14 * 0.35 * 0.005;
        // A black copy, offset 0.01 right and down, is drawn first as a shadow, then the coloured
        // text goes over it; the state line sits 0.084 below the name.
        glColor4f(0, 0, 0, 0.7f);
        if (showUserText)
            renderText(nameX + 0.01, y - 0.01, z, name, labelFont);
        if (showStatusText)
            renderText(stateX + 0.01, y - 0.084 - 0.01, z, style.state, labelFont);
        glColor4f(style.r, style.g, 0, 0.7f);
        if (showUserText)
            renderText(nameX, y, z, name, labelFont);
        if (showStatusText)
            renderText(stateX, y - 0.084, z, style.state, labelFont);
    }
}

/*
 * Shows a frame as a texture stretched over a quad that keeps the frame's aspect ratio inside the
 * widget, then draws user labels and skeleton joints over it. The setters store what the engine
 * hands over: a frame pointer, the user list (copied under viewMutex) and the skeleton. resizeGL
 * records the widget size and sets a y-down orthographic projection, so imageRect and label
 * positions are plain widget pixels. paintGL clears the buffer and calls Render. Render updates
 * fps, refits imageRect, creates the texture on first use, uploads the whole frame, draws the
 * quad, then draws the overlays that the show... flags allow.
 */
#include <GL/glew.h>

#include "views/texturewidget.h"

#include <cstdio>

#include <XnOpenNI.h>

#include <QFont>
#include <QString>

namespace
{
// The eighteen skeleton slots DrawJoints visits; the order only sets the drawing order of the
// points.
constexpr int kJointSlots[] = {SLOT_WAIST,   SLOT_TORSO,   SLOT_NECK,   SLOT_HEAD,       SLOT_SHOULDER_L,
                               SLOT_ELBOW_L, SLOT_WRIST_L, SLOT_HAND_L, SLOT_SHOULDER_R, SLOT_ELBOW_R,
                               SLOT_WRIST_R, SLOT_HAND_R,  SLOT_HIP_L,  SLOT_KNEE_L,     SLOT_FOOT_L,
                               SLOT_HIP_R,   SLOT_KNEE_R,  SLOT_FOOT_R};
} // namespace

textureWidget::textureWidget(QWidget* parent) : QGLWidget(parent, nullptr, Qt::WindowFlags())
{
    frameTimer.Elapsed();
    QGLFormat format;
    format.setDoubleBuffer(true);
    format.setDepth(true);
    setFormat(format);
    // The skeleton starts untracked, so DrawJoints draws nothing until SetSkeletonData hands over
    // one with tracking set.
    skeleton = InitialSkeletonData();
    skeleton.tracking = false;
}

textureWidget::~textureWidget()
{
    printf("~textureWidget start....");
    // textureCreated is set only inside a paint; makeCurrent is needed because glDeleteTextures
    // acts on whichever GL context is current.
    if (textureCreated)
    {
        makeCurrent();
        glDeleteTextures(1, &texture);
    }
    printf("end\n");
    fflush(stdout);
}

void textureWidget::SetImage(const uint8_t* rgb)
{
    image = rgb;
}

void textureWidget::SetUsers(const QVector<userInfo>& u)
{
    // DrawUserText copies users under this same lock, so the GUI paint never reads a half-assigned
    // vector.
    std::lock_guard<std::mutex> lock(viewMutex);
    users = u;
}

void textureWidget::SetSkeletonData(const skeletonData& s)
{
    skeleton = s;
}

void textureWidget::initializeGL()
{
    glClearColor(0, 0, 0, 1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_FLAT);
    glEnable(GL_POINT_SMOOTH);
}

void textureWidget::resizeGL(int w, int h)
{
    widgetWidth = w;
    widgetHeight = h;
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Top-left origin with y growing downwards, matching widget pixel coordinates and imageRect.
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
}

void textureWidget::paintGL()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Render();
}

void textureWidget::Render()
{
    // A zero width or height would divide by zero in FitImageRect's aspect ratio.
    if (imageWidth < 1 || imageHeight < 1)
        return;
    const double elapsed = frameTimer.Elapsed();
    // A zero interval would make fps infinite; fps then keeps its previous value.
    if (elapsed > 0)
        fps = 1.0 / elapsed;
    FitImageRect();
    if (!textureCreated)
        InitTexture();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The full frame is re-uploaded on every paint; with a null image this only allocates storage,
    // and DrawImage then draws nothing.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, imageWidth, imageHeight, 0, GL_RGB, GL_UNSIGNED_BYTE, image);
    glColor4f(1, 1, 1, 1);
    DrawImage();
    glDisable(GL_TEXTURE_2D);
    if (!showOverlays)
        return;
    if (showUserText || showStatusText)
        DrawUserText();
    if (showJoints)
        DrawJoints();
}

void textureWidget::FitImageRect()
{
    // Example: an 800 x 480 widget and a 640 x 480 frame give w/h 1.67, which is above the aspect
    // of 1.33, so the else branch runs: bar = (800 - 640) / 2 = 80 and the rect spans x 80..720. A
    // 640 x 600 widget gives bars of 60 above and below instead. With h = 0 the else branch runs
    // and the rect has zero width.
    const float aspect = float(imageWidth) / float(imageHeight);
    const float w = float(widgetWidth);
    const float h = float(widgetHeight);
    imageRect[0] = 0;
    imageRect[1] = 0;
    imageRect[2] = w;
    imageRect[3] = h;
    if (h > 0 && w / h < aspect)
    {
        const float bar = (h - w / aspect) * 0.5f;
        imageRect[1] = bar;
        imageRect[3] = h - bar;
    }
    else
    {
        const float bar = (w - aspect * h) * 0.5f;
        imageRect[0] = bar;
        imageRect[2] = w - bar;
    }
}

void textureWidget::InitTexture()
{
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    textureCreated = true;
}

void textureWidget::DrawImage()
{
    if (!image)
        return;
    const float left = imageRect[0], top = imageRect[1], right = imageRect[2], bottom = imageRect[3];
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(left, top);
    glTexCoord2f(1, 0);
    glVertex2f(right, top);
    glTexCoord2f(1, 1);
    glVertex2f(right, bottom);
    glTexCoord2f(0, 1);
    glVertex2f(left, bottom);
    glEnd();
}

void textureWidget::DrawUserText()
{
    QVector<userInfo> shown;
    {
        std::lock_guard<std::mutex> lock(viewMutex);
        shown = users;
    }
    if (shown.isEmpty())
        return;
    for (const userInfo& user : shown)
    {
        const QString name = QStringLiteral("User%1").arg(user.id);
        QString state = QStringLiteral("[Looking for Psi Pose]");
        // Red marks a user still waiting for the pose, yellow (red plus green) one being
        // calibrated, and green one being tracked.
        float r = 1, g = 0;
        if (user.calibrating)
        {
            state = QStringLiteral("[Calibrating]");
            g = 1;
        }
        else if (user.tracking)
        {
            state = QStringLiteral("[Tracking]");
            r = 0;
            g = 1;
        }
        // The anchor scales with the whole widget, not with the letterboxed image.
        const int px = int(user.centerOfMassProjective[0] * (1.0f / 640.0f) * float(widgetWidth));
        const int py = int(user.centerOfMassProjective[1] * (1.0f / 480.0f) * float(widgetHeight));
        const int n = name.size();
        const int m = state.size();
        // Each label is drawn twice: first in black one pixel down and right as a shadow, then in
        // its colour on top.
        glColor4f(0, 0, 0, 1);
        if (showUserText)
            renderText(int(px - n * 12 * 0.5 + 1), py + 1, name, labelFont);
        if (showStatusText)
            renderText(int(px - m * 12 * 0.35 + 1), py + 13, state, labelFont);
        glColor4f(r, g, 0, 1);
        if (showUserText)
            renderText(int(px - n * 12 * 0.5), py, name, labelFont);
        if (showStatusText)
            renderText(int(px - m * 12 * 0.35), py + 12, state, labelFont);
    }
}

void textureWidget::DrawJoints()
{
    // Both node handles must be set and the depth handle non-null, because DrawJoint projects
    // through *depthNode.
    if (!userNode || !depthNode || !*depthNode || !skeleton.tracking)
        return;
    glDisable(GL_DEPTH_TEST);
    glPointSize(5.0f);
    // Limb confidences sit in the mirror slot.
    for (int slot : kJointSlots)
    {
        const vec3& p = skeleton.joints[slot].position;
        DrawJoint(p.x, p.y, p.z, skeleton.confidence[SkeletonSlot(slot).mirrorSlot]);
    }
    glEnable(GL_DEPTH_TEST);
}

void textureWidget::DrawJoint(float x, float y, float z, float confidence)
{
    XnPoint3D p = {x * 0.001f, y * 0.001f, z * 0.001f};
    // OpenNI projects with the field of view it keeps for the node and the node's output mode;
    // neither changes while the capture thread updates the context, so this only reads.
    if (xnConvertRealWorldToProjective(*depthNode, 1, &p, &p) != XN_STATUS_OK)
        return;
    const float w = imageRect[2] - imageRect[0];
    const float h = imageRect[3] - imageRect[1];
    // The stored z is negative, which mirrors the projection on both axes; 1 - ... undoes it.
    const float X = imageRect[0] + w * (1.0f - p.X / 640.0f);
    const float Y = imageRect[1] + h * (1.0f - p.Y / 480.0f);
    // A joint with confidence below 0.5 is drawn red; any other is drawn white.
    if (confidence < 0.5f)
        glColor4f(1, 0, 0, 1);
    else
        glColor4f(1, 1, 1, 1);
    glBegin(GL_POINTS);
    glVertex3f(X, Y, 0);
    glEnd();
}

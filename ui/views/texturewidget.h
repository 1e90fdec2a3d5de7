// textureWidget: a 2D image view. Shows one 640 x 480 RGB frame letterboxed into the widget and,
// over it, labels for the visible users and the tracked skeleton's joints projected through the
// depth generator. Only the GUI thread uses it; the frame pointer comes from the engine's
// Acquire... call and stays unchanged until the next acquire, so the paint reads it unlocked.
#pragma once

#include <cstdint>

#include <QFont>
#include <QGLWidget>
#include <mutex>
#include <QVector>

#include "core/perftimer.h"
#include "core/skeletondata.h"
#include "core/userinfo.h"
#include "views/imageview.h"

// OpenNI's node handle (XnTypes.h), without its headers.
struct XnInternalNodeData;
typedef XnInternalNodeData* XnNodeHandle;

class textureWidget : public QGLWidget, public imageView
{
    Q_OBJECT
  public:
    explicit textureWidget(QWidget* parent);
    ~textureWidget() override;

    void SetImage(const uint8_t* rgb) override;
    void SetUsers(const QVector<userInfo>& users) override;
    void SetSkeletonData(const skeletonData& skeleton) override;

    double fps = 0;
    int32_t imageWidth = 640;
    int32_t imageHeight = 480;
    int32_t widgetWidth = 0;
    int32_t widgetHeight = 0;

    // Settings the main window writes.
    bool showUserText = true;
    bool showStatusText = true;
    bool showJoints = true;
    bool showOverlays = true;
    // The engine's generator handles (the depth view only); read at each use.
    XnNodeHandle* userNode = nullptr;
    XnNodeHandle* depthNode = nullptr;

    // The tracked user's skeleton as last handed over.
    skeletonData skeleton;
    // left, top, right, bottom in widget pixels.
    float imageRect[4] = {0, 0, 0, 0};

  protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

  private:
    void Render();
    void FitImageRect();
    void InitTexture();
    void DrawImage();
    void DrawUserText();
    void DrawJoints();
    void DrawJoint(float x, float y, float z, float confidence);

    std::mutex viewMutex; // std::mutex: the thread sanitizer sees its ordering
    perfTimer frameTimer;
    const uint8_t* image = nullptr;
    bool textureCreated = false;
    GLuint texture = 0;
    QVector<userInfo> users;
    const QFont labelFont{QStringLiteral("Arial"), 12, QFont::Black, false};
};

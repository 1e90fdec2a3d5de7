// pointCloud: the live 3D view. Draws the engine's point cloud (smoothed points or textured quads)
// from buffer objects re-specified at every paint, and the tracked users' overlays over it.
// Threads: the capture thread calls SetUsers, SetSkeletonData, SetWristData and writes
// cloudPresent; the point-cloud processor thread calls SetPoints, SetTexCoords, SetColors,
// SetFaces and RequestRepaint inside its BeginRewrite/EndRewrite window; everything else
// (painting, mouse, wheel, the setting fields, fps) is the GUI thread's. viewMutex is a leaf and
// is held only to store or copy the hand-off fields, never across a GL call, so a slow paint
// never holds up the capture thread.
#pragma once

#include <atomic>
#include <cstdint>

#include <QFont>
#include <QGLWidget>
#include <mutex>
#include <QPoint>
#include <QVector>

#include "core/perftimer.h"
#include "core/skeletondata.h"
#include "core/userinfo.h"
#include "views/cloudview.h"

class GLUquadric;

class pointCloud : public QGLWidget, public cloudView
{
    Q_OBJECT
  public:
    explicit pointCloud(QWidget* parent);
    ~pointCloud() override;

    // Engine threads (cloudView).
    void SetUsers(const QVector<userInfo>& users) override;
    void SetPoints(const float* positions, int count) override;
    void SetTexCoords(const float* texCoords) override;
    void SetColors(const uint8_t* rgb) override;
    void SetFaces(const uint32_t* faces, int indexCount) override;
    void SetSkeletonData(const skeletonData& skeleton) override;
    void SetWristData(const float left[3], const float right[3], float searchRadius) override;
    // Any thread: at most one repaint is pending at a time.
    void RequestRepaint() override;

    // Read-outs: fps (GUI thread), furthestDepth (written by the processor thread).
    double fps = 0;
    std::atomic<float> furthestDepth{0.0f};

    // Settings the main window writes on the GUI thread.
    bool showWrists = false;
    bool showPoints = true;
    bool showUserText = true;
    bool showStatusText = true;
    bool showJoints = true;
    bool showBonesGlobal = false;
    bool showBonesLocal = true;
    bool showAxis = false;
    bool showSearchRadii = false;
    bool showOverlays = true;

    // Camera (GUI thread).
    float camTranslate[3] = {0.0f, 0.0f, -3.0f};
    float camRotate[3] = {15.0f, 10.0f, 0.0f};
    float panFactor = 5.0f;
    float rotateFactor = 180.0f;
    float zoomFactor = 1.0f;
    float wheelFactor = 0.003f;
    QPoint lastMousePos{0, 0};

    float pointSize = 1.0f;
    int32_t drawingMode = 0; // 0 points, 1 quads
    bool autoRotate = false;
    uint32_t autoRotTick = 0;
    float autoRotOffset[2] = {0.0f, 0.0f};
    float autoRotSpeed = 0.03f;
    float autoRotAmount = 15.0f;

    // Overlay style.
    float lineWidth = 3.0f;
    float axisLineWidth = 3.0f;
    float axisLength = 0.1f;
    float boneGlobalColor[4] = {0.0f, 0.3f, 1.0f, 0.5f};
    float boneLocalColor[4] = {1.0f, 0.5f, 0.0f, 0.5f};

    // Paints that ran, and those that drew the cloud; read by tests and benchmarks.
    int paintCount = 0;
    int cloudPaints = 0;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

  private:
    // What one paint draws, copied under viewMutex at its start.
    struct paintData
    {
        const float* positions = nullptr;
        const float* texCoords = nullptr;
        const uint8_t* colors = nullptr;
        const uint32_t* faces = nullptr;
        int pointCount = 0;
        int faceIndexCount = 0;
        QVector<userInfo> users;
        skeletonData skeleton;
        float wristLeft[3] = {0, 0, 0};
        float wristRight[3] = {0, 0, 0};
        float wristSearchRadius = 0;
    };

    void TakePaintData();
    void InitBuffers();
    void InitTexture();
    void UploadCloud();
    void DrawPoints();
    void DrawQuads();
    void UpdateFurthestDepth(const float* points, int count);

    // Overlays; they read only the paint's copies.
    void DrawBonesGlobal();
    void DrawBonesLocal();
    void DrawSearchRadii();
    void DrawJoints();
    void DrawUserText();
    void DrawAxis(float length);
    void DrawBone(float x, float y, float z);
    void DrawJoint(float x, float y, float z, float confidence);
    void TransformJoint(float x, float y, float z, const quat& q);
    void DrawJointAxis(float length, const vec3& position, const quat& rotation);
    void DrawSphere(float radius, float x, float y, float z);
    void EnterJoint(int slot);
    void BoneTo(int slot);

    perfTimer frameTimer;
    std::atomic<bool> repaintPending{false};
    bool haveBufferObjects = false;
    // Made once, so a paint allocates nothing but its label strings.
    const QFont labelFont{QStringLiteral("Arial"), 14, QFont::Black, false};
    GLUquadric* sphere = nullptr; // the wrist spheres' quadric

    bool buffersCreated = false;
    GLuint positionsBuffer = 0;
    GLuint texCoordsBuffer = 0;
    GLuint facesBuffer = 0;
    GLuint texture = 0;
    bool textureCreated = false;

    // Under viewMutex: the hand-off fields.
    std::mutex viewMutex; // std::mutex: the thread sanitizer sees its ordering
    const float* positions;
    const float* texCoords;
    const uint8_t* colors = nullptr;
    const uint32_t* faces;
    int pointCount = 0;
    int faceIndexCount = 0;
    QVector<userInfo> users;
    skeletonData skeleton;
    float wristLeft[3] = {0, 0, 0};
    float wristRight[3] = {0, 0, 0};
    float wristSearchRadius = 0;

    // The first contents of the buffers until the engine's arrays replace them; freed on the
    // GUI thread once replaced.
    float* placeholderPositions;
    float* placeholderTexCoords;
    uint32_t* placeholderFaces;

    paintData frame;
};

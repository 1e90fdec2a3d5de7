// GLEW first: it replaces gl.h, which QGLWidget would otherwise bring in.
#include <GL/glew.h>

#include "views/pointcloud.h"

#include <GL/glu.h>

#include <cmath>
#include <cstdio>

#include <QMouseEvent>
#include <QWheelEvent>

#include "capture/frameformat.h"

namespace
{
// Full-frame sizes: one entry per frame pixel, 12 bytes per position (three floats), 8 per texture
// coordinate (two floats) and 16 per quad (four indices); they size the buffer storage.
constexpr size_t kPositionBytes = size_t(FRAME_PIXELS) * 3 * sizeof(float);
constexpr size_t kTexCoordBytes = size_t(FRAME_PIXELS) * 2 * sizeof(float);
constexpr size_t kFaceBytes = size_t(FRAME_PIXELS) * 4 * sizeof(uint32_t);

// Stands for "no user": id -1 and not tracking, so every overlay that checks tracking draws
// nothing until the capture thread sends a real skeleton.
skeletonData NoUser()
{
    skeletonData s = InitialSkeletonData();
    s.userId = -1;
    s.tracking = false;
    return s;
}
} // namespace

pointCloud::pointCloud(QWidget* parent) : QGLWidget(parent, nullptr, Qt::WindowFlags())
{
    // Called once here so that the first paint's Elapsed reading has a starting point.
    frameTimer.Elapsed();
    QGLFormat format;
    format.setDoubleBuffer(true);
    format.setDepth(true);
    setFormat(format);
    // paintGL swaps itself: a skipped paint must leave the last frame on screen.
    setAutoBufferSwap(false);
    // The paint's copy starts with the no-user skeleton too, so a paint before any hand-off draws
    // no skeleton.
    skeleton = NoUser();
    frame.skeleton = skeleton;
    // Zero-filled full-frame arrays stand in for the engine's arrays until SetPoints, SetTexCoords
    // and SetFaces deliver them, so the first buffer storage has defined contents.
    placeholderPositions = new float[3 * size_t(FRAME_PIXELS)]();
    placeholderTexCoords = new float[2 * size_t(FRAME_PIXELS)]();
    placeholderFaces = new uint32_t[4 * size_t(FRAME_PIXELS)]();
    positions = placeholderPositions;
    texCoords = placeholderTexCoords;
    faces = placeholderFaces;

    // GLEW loads entry points from the current context; glewExperimental asks it to load them even
    // where the driver does not list the extension.
    makeCurrent();
    glewExperimental = GL_TRUE;
    const GLenum status = glewInit();
    if (status != GLEW_OK)
        printf("pointCloud: OpenGL extension loading failed: %s\n",
               reinterpret_cast<const char*>(glewGetErrorString(status)));
    // All four entry points are needed; without them InitBuffers creates nothing, the cloud draws
    // return early and only the overlays appear.
    haveBufferObjects = status == GLEW_OK && glGenBuffers && glBufferData && glBindBuffer && glDeleteBuffers;
    if (status == GLEW_OK && !haveBufferObjects)
        printf("pointCloud: OpenGL buffer objects not supported; the cloud is not drawn\n");
    fflush(stdout);
}

pointCloud::~pointCloud()
{
    printf("~pointCloud start....");
    // The buffer and texture names belong to this widget's context, which must be current to
    // delete them.
    makeCurrent();
    if (buffersCreated)
    {
        glDeleteBuffers(1, &positionsBuffer);
        glDeleteBuffers(1, &texCoordsBuffer);
        glDeleteBuffers(1, &facesBuffer);
    }
    if (textureCreated)
        glDeleteTextures(1, &texture);
    if (sphere)
        gluDeleteQuadric(sphere);
    // Placeholders already freed by TakePaintData are null here, and delete[] of null does
    // nothing.
    delete[] placeholderPositions;
    delete[] placeholderTexCoords;
    delete[] placeholderFaces;
    printf("~end\n");
    fflush(stdout);
}

void pointCloud::SetUsers(const QVector<userInfo>& u)
{
    std::lock_guard<std::mutex> lock(viewMutex);
    users = u;
}

void pointCloud::SetPoints(const float* p, int count)
{
    // A negative count becomes zero, and a null array also means zero points, so the draws skip
    // the cloud.
    if (count < 0)
        count = 0;
    {
        std::lock_guard<std::mutex> lock(viewMutex);
        positions = p;
        pointCount = p ? count : 0;
    }
    // The depth scan runs after the lock is released, on the caller's thread, and publishes
    // through the atomic furthestDepth.
    if (p)
        UpdateFurthestDepth(p, count);
}

void pointCloud::SetTexCoords(const float* t)
{
    std::lock_guard<std::mutex> lock(viewMutex);
    texCoords = t;
}

void pointCloud::SetColors(const uint8_t* rgb)
{
    std::lock_guard<std::mutex> lock(viewMutex);
    colors = rgb;
}

void pointCloud::SetFaces(const uint32_t* f, int indexCount)
{
    std::lock_guard<std::mutex> lock(viewMutex);
    faces = f;
    // A null array or a count of zero or less sets the index count to 0, which DrawQuads treats as
    // nothing to draw.
    faceIndexCount = f && indexCount > 0 ? indexCount : 0;
}

void pointCloud::SetSkeletonData(const skeletonData& s)
{
    std::lock_guard<std::mutex> lock(viewMutex);
    skeleton = s;
}

void pointCloud::SetWristData(const float left[3], const float right[3], float searchRadius)
{
    std::lock_guard<std::mutex> lock(viewMutex);
    for (int i = 0; i < 3; ++i)
    {
        wristLeft[i] = left[i];
        wristRight[i] = right[i];
    }
    wristSearchRadius = searchRadius;
}

void pointCloud::RequestRepaint()
{
    // A paint can take longer than a frame: one pending request stands for all that come
    // before the paint starts (it clears the mark, then reads the latest hand-off).
    if (repaintPending.exchange(true))
        return;
    // Queued, so update runs on the GUI thread whichever thread asks.
    QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
}

void pointCloud::UpdateFurthestDepth(const float* points, int count)
{
    if (count <= 0)
        return;
    // Depth is the negated z: points at z -1.2 and -3.5 give depths 1.2 and 3.5, so 3.5 is stored.
    float furthest = -99999.0f;
    for (int i = 0; i < count; ++i)
    {
        const float depth = -points[3 * size_t(i) + 2];
        if (depth > furthest)
            furthest = depth;
    }
    furthestDepth.store(furthest);
}

void pointCloud::mousePressEvent(QMouseEvent* event)
{
    lastMousePos = event->pos();
}

void pointCloud::mouseMoveEvent(QMouseEvent* event)
{
    // Motion is a fraction of the widget's size: a drag across its full width gives dx = 1 and
    // turns the view rotateFactor degrees, 180 by default.
    const float dx = float(event->x() - lastMousePos.x()) / float(width());
    const float dy = float(event->y() - lastMousePos.y()) / float(height());
    const Qt::MouseButtons buttons = event->buttons();
    if (buttons & Qt::LeftButton)
    {
        // A vertical drag tilts about x; a horizontal drag turns about y.
        camRotate[0] += rotateFactor * dy;
        camRotate[1] += rotateFactor * dx;
    }
    else if (buttons & Qt::RightButton)
    {
        camTranslate[0] += panFactor * dx;
        // Screen y grows downward, so dy is subtracted to move the scene up with the mouse.
        camTranslate[1] -= panFactor * dy;
    }
    else if (buttons & Qt::MiddleButton)
    {
        // A middle drag zooms along z; down or right moves the camera nearer.
        camTranslate[2] += (dy + dx) * zoomFactor;
    }
    lastMousePos = event->pos();
}

void pointCloud::wheelEvent(QWheelEvent* event)
{
    // A wheel notch reports 120, so at the default 0.003 it moves the camera 0.36 along z.
    camTranslate[2] += float(event->angleDelta().y()) * wheelFactor;
}

void pointCloud::initializeGL()
{
    glClearColor(0.12f, 0.15f, 0.25f, 1.0f);
    glShadeModel(GL_FLAT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_POINT_SMOOTH);
    // Additive blending by source alpha; it takes effect only where an overlay enables GL_BLEND.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
}

void pointCloud::resizeGL(int w, int h)
{
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A zero height would divide by zero, so the aspect ratio falls back to 1.
    gluPerspective(45.0, h > 0 ? double(w) / double(h) : 1.0, 0.01, 999.0);
    glMatrixMode(GL_MODELVIEW);
}

void pointCloud::TakePaintData()
{
    std::lock_guard<std::mutex> lock(viewMutex);
    // The engine's arrays have replaced the placeholders for good; free them here, on the only
    // thread that reads them.
    if (placeholderPositions && positions != placeholderPositions)
    {
        delete[] placeholderPositions;
        placeholderPositions = nullptr;
    }
    if (placeholderTexCoords && texCoords != placeholderTexCoords)
    {
        delete[] placeholderTexCoords;
        placeholderTexCoords = nullptr;
    }
    if (placeholderFaces && faces != placeholderFaces)
    {
        delete[] placeholderFaces;
        placeholderFaces = nullptr;
    }
    // The arrays pass as pointers only; the counts, users, skeleton and wrist values are copied,
    // so the paint reads them after the lock drops.
    frame.positions = positions;
    frame.texCoords = texCoords;
    frame.colors = colors;
    frame.faces = faces;
    frame.pointCount = pointCount;
    frame.faceIndexCount = faceIndexCount;
    frame.users = users;
    frame.skeleton = skeleton;
    for (int i = 0; i < 3; ++i)
    {
        frame.wristLeft[i] = wristLeft[i];
        frame.wristRight[i] = wristRight[i];
    }
    frame.wristSearchRadius = wristSearchRadius;
}

void pointCloud::paintGL()
{
    // Cleared before painting, so a request that arrives during this paint queues another one.
    repaintPending.store(false);
    // A refused paint returns without swapping, which leaves the last frame on screen.
    if (!BeginPaint())
        return;
    // BeginPaint lets a paint through during a rewrite while no cloud is delivered; the arrays
    // are then off limits. Once painting is set, no new rewrite starts.
    const bool arraysFree = !updating.load();
    ++paintCount;
    TakePaintData();
    // The buffers and texture are made on the first paint, when the context is surely current.
    if (!buffersCreated)
        InitBuffers();
    if (!textureCreated)
        InitTexture();
    // fps is the reciprocal of the time between paints: 0.04 s gives 25.
    const double elapsed = frameTimer.Elapsed();
    if (elapsed > 0)
        fps = 1.0 / elapsed;

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    if (autoRotate && autoRotSpeed > 0)
    {
        // phase grows by autoRotSpeed per paint (tick divided by 1/speed); at 0.03 a full swing of
        // ±autoRotAmount degrees takes about 209 paints (2π/0.03).
        const float phase = float(autoRotTick) / (1.0f / autoRotSpeed);
        ++autoRotTick;
        autoRotOffset[0] = autoRotAmount * std::sin(phase);
        autoRotOffset[1] = autoRotAmount * std::cos(phase);
    }
    // The matrix is translate, rotate x, y, z, then shift by 2 along z, so the rotations pivot
    // about the cloud's point at z = -2.
    glTranslatef(camTranslate[0], camTranslate[1], camTranslate[2]);
    glRotatef(camRotate[0] + autoRotOffset[0], 1, 0, 0);
    glRotatef(camRotate[1] + autoRotOffset[1], 0, 1, 0);
    glRotatef(camRotate[2], 0, 0, 1);
    glTranslatef(0, 0, 2);

    // The cloud draws only while one is present, points are shown and no rewrite was under way
    // when the paint began.
    if (cloudPresent.load() && showPoints && arraysFree)
    {
        glEnable(GL_TEXTURE_2D);
        glColor4f(1, 1, 1, 1);
        if (drawingMode == 1)
            DrawQuads();
        else
            DrawPoints();
        glDisable(GL_TEXTURE_2D);
    }
    // The uploads have copied the arrays: the processor may rewrite them now.
    EndPaint();

    // The overlays come after EndPaint because they read only the paint's copies; the depth test
    // is off, so they show through the cloud.
    if (showOverlays)
    {
        glDisable(GL_DEPTH_TEST);
        if (showBonesGlobal)
            DrawBonesGlobal();
        if (showBonesLocal)
            DrawBonesLocal();
        if (showWrists && showSearchRadii)
            DrawSearchRadii();
        if (showJoints)
            DrawJoints();
        if (showUserText || showStatusText)
            DrawUserText();
        glEnable(GL_DEPTH_TEST);
    }
    // The swap is explicit because auto swap is off.
    swapBuffers();
}

void pointCloud::InitBuffers()
{
    if (!haveBufferObjects)
        return;
    // Storage only: the contents are re-specified before every draw. The placeholders are
    // the first contents while they still stand.
    const float* p = frame.positions == placeholderPositions ? placeholderPositions : nullptr;
    const float* t = frame.texCoords == placeholderTexCoords ? placeholderTexCoords : nullptr;
    const uint32_t* f = frame.faces == placeholderFaces ? placeholderFaces : nullptr;
    // Each buffer gets full-frame storage; for example, positions take FRAME_PIXELS × 12 bytes.
    glGenBuffers(1, &positionsBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, positionsBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(kPositionBytes), p, GL_STREAM_DRAW);
    glGenBuffers(1, &texCoordsBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, texCoordsBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(kTexCoordBytes), t, GL_STREAM_DRAW);
    // Unbinding leaves no buffer bound, so later immediate-mode drawing reads nothing from these
    // buffers.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glGenBuffers(1, &facesBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, facesBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(kFaceBytes), f, GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    buffersCreated = true;
}

void pointCloud::InitTexture()
{
    // No image yet: UploadCloud supplies one each paint. Linear filters are needed because the
    // default minifying filter wants mipmaps, which this texture never gets.
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    textureCreated = true;
}

// Positions, texture coordinates and the colour image of the paint's frame.
void pointCloud::UploadCloud()
{
    glBindBuffer(GL_ARRAY_BUFFER, positionsBuffer);
    // Re-specifying the data copies pointCount × 12 bytes into the buffer, and the null pointer
    // means offset 0 in that buffer; this copy is what lets EndPaint follow the draws.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(frame.pointCount) * 12, frame.positions, GL_STREAM_DRAW);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, texCoordsBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(frame.pointCount) * 8, frame.texCoords, GL_STREAM_DRAW);
    glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The whole colour image is uploaded, FRAME_WIDTH × FRAME_HEIGHT RGB bytes; a null colors
    // pointer only allocates the texture.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, FRAME_WIDTH, FRAME_HEIGHT, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 frame.colors);
}

void pointCloud::DrawPoints()
{
    // Returns when the buffers could not be made or there is nothing to draw, so cloudPaints
    // counts only paints that drew.
    if (!buffersCreated || frame.pointCount == 0 || !frame.texCoords)
        return;
    glPointSize(pointSize);
    UploadCloud();
    glDrawArrays(GL_POINTS, 0, frame.pointCount);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    ++cloudPaints;
}

void pointCloud::DrawQuads()
{
    if (frame.pointCount == 0 || frame.faceIndexCount == 0 || !buffersCreated || !frame.texCoords)
        return;
    UploadCloud();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, facesBuffer);
    // Four bytes per uint32 index; glDrawElements reads faceIndexCount indices, four per quad.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(frame.faceIndexCount) * 4, frame.faces, GL_STREAM_DRAW);
    glDrawElements(GL_QUADS, frame.faceIndexCount, GL_UNSIGNED_INT, nullptr);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    ++cloudPaints;
}

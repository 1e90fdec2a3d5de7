// GLEW before any other GL header (QGLWidget brings in gl.h).
#include <GL/glew.h>

#include "view/pointcloud.h"

#include <GL/glu.h>

#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>

namespace
{
// Capacity of the positions buffer object: 307200 points of three floats, 3,686,400 bytes. It is
// allocated once at this size, and DrawPoints then re-specifies the store with only the bytes of
// the current cloud.
const int kPositionBytes = 307200 * 3 * int(sizeof(float));
// The colour buffer's capacity for the same 307200 points at one RGB byte triple each, 921,600
// bytes.
const int kColorBytes = 307200 * 3;

// Double buffering is needed because paintGL swaps the back buffer itself. The depth buffer is
// needed for the GL_DEPTH_TEST that initializeGL enables.
QGLFormat ViewFormat()
{
    QGLFormat format;
    format.setDoubleBuffer(true);
    format.setDepth(true);
    return format;
}
} // namespace

pointCloud::pointCloud(QWidget* parent) : QGLWidget(ViewFormat(), parent, nullptr, Qt::WindowFlags())
{
    // A paint that meets a hand-off draws nothing; without a swap of its own the screen keeps the
    // last frame instead of showing an undrawn buffer.
    setAutoBufferSwap(false);
    makeCurrent();
}

pointCloud::~pointCloud()
{
    printf("~pointCloud start....");
    // Names exist only when glewReady allowed InitBuffers to generate them. Without GLEW,
    // buffersCreated is set and there is nothing to delete.
    if (buffersCreated && glewReady)
    {
        // The buffer names belong to this widget's context, so it is made current before they are
        // released.
        makeCurrent();
        glDeleteBuffers(1, &positionsBuffer);
        glDeleteBuffers(1, &colorsBuffer);
    }
    printf("~end\n");
}

void pointCloud::initializeGL()
{
    // Buffer objects need OpenGL 1.5. Without it, DrawPoints hands the arrays to GL as client
    // pointers instead.
    glewReady = glewInit() == GLEW_OK && GLEW_VERSION_1_5;
    if (!glewReady)
        printf("OpenGL 1.5 buffer objects not available: the preview draws from client memory\n");
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glShadeModel(GL_FLAT);
    glEnable(GL_DEPTH_TEST);
}

void pointCloud::resizeGL(int w, int h)
{
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A zero height falls back to an aspect ratio of 1.0 instead of dividing by zero.
    gluPerspective(45.0, h > 0 ? double(w) / double(h) : 1.0, 0.01, 99.0);
    glMatrixMode(GL_MODELVIEW);
}

void pointCloud::paintGL()
{
    // While a hand-off is in progress, nothing is drawn or swapped and drawnHandOffs keeps its old
    // value, so HasUndrawnCloud still reports the cloud.
    if (updating.load())
        return;
    // Buffers are created lazily, from the first paint, where the GL context is current.
    if (!buffersCreated)
        InitBuffers();
    // If BeginPaint returns false, the paint ends without drawing or swapping, like a paint that
    // meets a hand-off.
    if (!BeginPaint())
        return;
    // No hand-off can come while painting is set.
    drawnHandOffs = handOffs.load();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glTranslatef(camTranslate[0], camTranslate[1], camTranslate[2]);
    glRotatef(camRotate[0], 1.0f, 0.0f, 0.0f);
    glRotatef(camRotate[1], 0.0f, 1.0f, 0.0f);
    glRotatef(camRotate[2], 0.0f, 0.0f, 1.0f);
    // This translation is applied to the vertices first. A point at z = -2 lands on the origin
    // before the rotations, so the cloud turns about (0, 0, -2) in its own coordinates.
    glTranslatef(0.0f, 0.0f, 2.0f);
    DrawPoints();
    EndPaint();
    swapBuffers();
    ++framesDrawn;
}

void pointCloud::InitBuffers()
{
    // The initial upload also runs between BeginPaint and EndPaint, so the arrays cannot change
    // while they are copied.
    if (glewReady && BeginPaint())
    {
        glGenBuffers(1, &positionsBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, positionsBuffer);
        glBufferData(GL_ARRAY_BUFFER, kPositionBytes, positions.data(), GL_STREAM_DRAW);
        glGenBuffers(1, &colorsBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, colorsBuffer);
        glBufferData(GL_ARRAY_BUFFER, kColorBytes, colors.data(), GL_STREAM_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        EndPaint();
        buffersCreated = true;
    }
    else if (!glewReady)
        buffersCreated = true;
}

void pointCloud::DrawPoints()
{
    // Called between BeginPaint and EndPaint: the arrays cannot change meanwhile.
    if (!buffersCreated || pointCount == 0 || colorByteCount == 0)
        return;
    glPointSize(pointSize);
    const void* vertexSource = positions.data();
    const void* colorSource = colors.data();
    if (glewReady)
    {
        glBindBuffer(GL_ARRAY_BUFFER, positionsBuffer);
        // Each point is 12 bytes (three floats). With a buffer bound, the pointer argument of
        // glVertexPointer is an offset, hence nullptr for offset 0.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(pointCount) * 12, positions.data(), GL_STREAM_DRAW);
        vertexSource = nullptr;
    }
    glVertexPointer(3, GL_FLOAT, 0, vertexSource);
    if (glewReady)
    {
        glBindBuffer(GL_ARRAY_BUFFER, colorsBuffer);
        glBufferData(GL_ARRAY_BUFFER, colorByteCount, colors.data(), GL_STREAM_DRAW);
        colorSource = nullptr;
    }
    glColorPointer(3, GL_UNSIGNED_BYTE, 0, colorSource);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // Never more points than colours were handed over.
    glDrawArrays(GL_POINTS, 0, std::min(pointCount, colorByteCount / 3));
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    if (glewReady)
        glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void pointCloud::mousePressEvent(QMouseEvent* event)
{
    lastMousePos = event->pos();
    update();
}

void pointCloud::mouseMoveEvent(QMouseEvent* event)
{
    // A drag is measured as a fraction of the widget size. For example, dragging 200 px down a 400
    // px tall widget with the left button gives dy = 0.5, which adds 90 degrees about x.
    const float dx = float(event->x() - lastMousePos.x()) / float(std::max(1, width()));
    const float dy = float(event->y() - lastMousePos.y()) / float(std::max(1, height()));
    if (event->buttons() & Qt::LeftButton)
    {
        camRotate[0] += rotateFactor * dy;
        camRotate[1] += rotateFactor * dx;
    }
    else if (event->buttons() & Qt::RightButton)
    {
        camTranslate[0] += panFactor * dx;
        // Screen y grows downward, so the drag is subtracted to move the cloud with the mouse.
        camTranslate[1] -= panFactor * dy;
    }
    else if (event->buttons() & Qt::MiddleButton)
        camTranslate[2] += (dy + dx) * zoomFactor;
    lastMousePos = event->pos();
    update();
}

void pointCloud::wheelEvent(QWheelEvent* event)
{
    // One wheel notch of 120 units moves the camera 0.36 m along z.
    camTranslate[2] += float(event->angleDelta().y()) * wheelFactor;
    update();
}

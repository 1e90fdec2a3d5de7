#include <GL/glew.h>

#include "views/pointcloud.h"

#include <cstdio>

#include "capture/frameformat.h"

pointCloud::pointCloud(QWidget* parent) : QGLWidget(parent, nullptr, Qt::WindowFlags())
{
    QGLFormat format;
    format.setDoubleBuffer(true);
    format.setDepth(true);
    setFormat(format);
    skeleton = InitialSkeletonData();
    skeleton.userId = -1;
    skeleton.tracking = false;
    placeholderPositions = new float[3 * size_t(FRAME_PIXELS)]();
    placeholderTexCoords = new float[2 * size_t(FRAME_PIXELS)]();
    placeholderFaces = new uint32_t[4 * size_t(FRAME_PIXELS)]();
    positions = placeholderPositions;
    texCoords = placeholderTexCoords;
    faces = placeholderFaces;
    makeCurrent();
    const GLenum status = glewInit();
    if (status != GLEW_OK)
        printf("pointCloud: OpenGL extensions unavailable: %s\n", glewGetErrorString(status));
}

pointCloud::~pointCloud()
{
    delete[] placeholderPositions;
    delete[] placeholderTexCoords;
    delete[] placeholderFaces;
}

void pointCloud::SetUsers(const QVector<userInfo>&) {}
void pointCloud::SetPoints(const float*, int) {}
void pointCloud::SetTexCoords(const float*) {}
void pointCloud::SetColors(const uint8_t*) {}
void pointCloud::SetFaces(const uint32_t*, int) {}
void pointCloud::SetSkeletonData(const skeletonData&) {}
void pointCloud::SetWristData(const float*, const float*, float) {}
void pointCloud::RequestRepaint() {}
void pointCloud::mousePressEvent(QMouseEvent*) {}
void pointCloud::mouseMoveEvent(QMouseEvent*) {}
void pointCloud::wheelEvent(QWheelEvent*) {}
void pointCloud::initializeGL() {}
void pointCloud::resizeGL(int, int) {}
void pointCloud::paintGL() {}

#include <GL/glew.h>

#include "views/texturewidget.h"

#include <cstdio>

textureWidget::textureWidget(QWidget* parent) : QGLWidget(parent, nullptr, Qt::WindowFlags())
{
    QGLFormat format;
    format.setDoubleBuffer(true);
    format.setDepth(true);
    setFormat(format);
    skeleton = InitialSkeletonData();
    skeleton.userId = -1;
    skeleton.tracking = false;
}

textureWidget::~textureWidget() {}

void textureWidget::SetImage(const uint8_t* rgb)
{
    image = rgb;
}
void textureWidget::SetUsers(const QVector<userInfo>&) {}
void textureWidget::SetSkeletonData(const skeletonData& s)
{
    skeleton = s;
}
void textureWidget::initializeGL() {}
void textureWidget::resizeGL(int, int) {}
void textureWidget::paintGL() {}

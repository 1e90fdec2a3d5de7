// pointCloud: the cloud merge program's preview, an OpenGL widget that draws the worker's cloud as
// points with their own RGB colours from two buffer objects, under a camera moved by mouse and
// wheel. The worker hands clouds over through cloudView (its thread during a batch, the GUI thread
// for previews); painting, the mouse and every GL call stay on the GUI thread.
#pragma once

#include "merge/cloudview.h"

#include <QGLWidget>
#include <QPoint>

class QMouseEvent;
class QWheelEvent;

class pointCloud : public QGLWidget, public cloudView
{
  public:
    explicit pointCloud(QWidget* parent = nullptr);
    ~pointCloud() override;

    float camTranslate[3] = {0.0f, 0.0f, -3.0f}; // metres
    float camRotate[3] = {15.0f, 10.0f, 0.0f};   // degrees about x, y, z
    float panFactor = 5.0f;                      // metres per widget width of right drag
    float rotateFactor = 180.0f;                 // degrees per widget height of left drag
    float zoomFactor = 1.0f;                     // metres per widget size of middle drag
    float wheelFactor = 0.003f;                  // metres per unit of wheel delta
    QPoint lastMousePos;
    float pointSize = 1.0f;
    bool buffersCreated = false;
    unsigned positionsBuffer = 0;
    unsigned colorsBuffer = 0;

    // Frames drawn and shown so far (a paint that met a hand-off is not counted).
    int framesDrawn = 0;
    // A cloud has been handed over since the last frame was drawn.
    bool HasUndrawnCloud() const { return handOffs.load() != drawnHandOffs; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

  private:
    void InitBuffers();
    void DrawPoints();

    bool glewReady = false;
    unsigned drawnHandOffs = 0;
};

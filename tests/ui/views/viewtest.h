// What the view tests share beside every GUI test's application and waits: a paint that waits
// until the frame is on screen, the read-back of what a user sees, and the saved frames (build
// folder, "view_frames").
#pragma once

#include <cmath>

#include <QApplication>
#include <QDir>
#include <QGLWidget>
#include <QImage>
#include <QTest>

#include "guiapp.h"

// Shows the widget at the given size and waits until the window system has it on screen.
inline void ShowAt(QWidget& widget, int w, int h)
{
    widget.setFixedSize(w, h);
    widget.move(0, 0);
    widget.show();
    (void)QTest::qWaitForWindowExposed(&widget, 20000);
    QCoreApplication::processEvents();
}

// Paints now and reads the rendered frame back. From the frame buffer, not the screen: tests
// run side by side in one X server, and their windows overlap. (Mesa's software GLX copies the
// back buffer to the window at a swap, so the back buffer still holds the frame shown.)
inline QImage Paint(QGLWidget& widget)
{
    widget.updateGL();
    return widget.grabFrameBuffer().convertToFormat(QImage::Format_RGB32);
}

inline QString SaveFrame(const QImage& image, const QString& name)
{
    const QString folder = QStringLiteral(DC_BINARY_DIR "/view_frames");
    QDir().mkpath(folder);
    const QString path = folder + "/" + name + ".png";
    image.save(path);
    return path;
}

inline bool Near(QRgb pixel, int r, int g, int b, int tolerance = 6)
{
    return std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance &&
           std::abs(qBlue(pixel) - b) <= tolerance;
}

// The 3D view's clear colour (0.12, 0.15, 0.25) in bytes.
constexpr int kClearR = 31, kClearG = 38, kClearB = 64;
inline bool IsClear(QRgb pixel)
{
    return Near(pixel, kClearR, kClearG, kClearB, 2);
}

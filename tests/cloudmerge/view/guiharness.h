// GUI tests of the cloud merge program in a real X server: one QApplication per test process
// with its own settings folder, waits that turn the event loop until a condition holds, and
// read-backs of a view's pixels (saved as PNG in the build folder).
#pragma once

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <functional>

#include "qtapp.h"

namespace gui
{

inline QApplication& Application()
{
    static QTemporaryDir* settings = nullptr;
    static QApplication* app = nullptr;
    if (!app)
    {
        // Tests run in parallel processes: each keeps its settings to itself.
        settings = new QTemporaryDir;
        qputenv("XDG_CONFIG_HOME", settings->path().toUtf8());
        static int argc = 1;
        static char name[] = "cloudmerge_gui_tests";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    return *app;
}

// A first member for fixtures whose widgets are members.
struct applicationFirst
{
    applicationFirst() { Application(); }
};

inline QString SettingsFolder()
{
    return QString::fromUtf8(qgetenv("XDG_CONFIG_HOME"));
}

// Turns the event loop until done() holds or the generous time-out passes.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000)
{
    return ::WaitFor(done, timeoutMs);
}

// Turns the event loop for a while (for things that must not happen).
inline void Settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
    {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// The pixels of a GL view's frame, painted now and read back from its context. Test processes
// share one X server and their windows overlap: a buffer not freshly painted may hold what the
// screen shows there, another test's window. A paint the view skips keeps its last frame.
inline QImage Grab(QGLWidget& view)
{
    view.updateGL();
    return view.grabFrameBuffer().convertToFormat(QImage::Format_RGB32);
}

// Grabs until the view shows what is expected (the last grab is returned either way).
inline QImage GrabWhen(QGLWidget& widget, const std::function<bool(const QImage&)>& shows,
                       int timeoutMs = 20000)
{
    QImage image;
    WaitFor(
        [&]()
        {
            image = Grab(widget);
            return shows(image);
        },
        timeoutMs);
    return image;
}

inline void SaveFrame(const QImage& image, const QString& name)
{
    const QString folder = QString(DC_BINARY_DIR) + "/test-frames/cloudmerge";
    QDir().mkpath(folder);
    image.save(folder + "/" + name + ".png");
}

inline int CountColour(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
    {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += (line[x] & 0xFFFFFF) == (colour & 0xFFFFFF);
    }
    return count;
}

inline int CountNonBlack(const QImage& image)
{
    return image.width() * image.height() - CountColour(image, qRgb(0, 0, 0));
}

} // namespace gui

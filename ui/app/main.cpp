// depthcapture: the capture program. Standard output is its console: the banners, then every
// line of the window and the engine, in order.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <FreeImage.h>
#include <QApplication>
#include <oneapi/tbb/version.h>

#include "app/halvidkinect.h"
#include "quit/quitsignals.h"

namespace
{
QtMessageHandler defaultMessages = nullptr;

// Without a display Qt ends the process with a page of advice; one line says it here.
void StartupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg)
    {
        const QByteArray display = qgetenv("DISPLAY");
        fprintf(stderr,
                "depthcapture: cannot open the display %s; start it in a desktop session or under xvfb-run\n",
                display.isEmpty() ? "(DISPLAY is not set)" : display.constData());
        _exit(1);
    }
    if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0)
        return; // the platform plug-in's own complaints about the display
    defaultMessages(type, context, message);
}

void PrintBanners()
{
    printf("Halvid Kinect\t\t\tv%.2f\n", double(PROGRAM_VERSION));
    printf("Using Qt\t\t\tv%s\n", qVersion());
    const int tbb = TBB_runtime_interface_version();
    printf("Using Intel TBB interface\tv%d.%d\n", tbb / 1000, tbb % 1000);
    printf("Using FreeImage\t\t\tv%s\n", FreeImage_GetVersion());
    fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    // Lines reach a pipe or a terminal as they are printed, as a console shows them.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    HoldQuitSignals();
    defaultMessages = qInstallMessageHandler(StartupMessages);
    QApplication app(argc, argv);
    qInstallMessageHandler(defaultMessages);
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath());

    PrintBanners();
    auto* window = new halvidKinect(nullptr, Qt::WindowFlags());
    window->show();
    CloseWindowOnQuitSignals(window);
    const int result = app.exec();
    // Destroying the window stops and joins every engine thread before the process ends.
    delete window;
    return result;
}

// depthcapture: the capture program. Standard output is its console: the banners, then every
// line of the window and the engine, in order.
#include <cstdio>

#include <FreeImage.h>
#include <QApplication>
#include <oneapi/tbb/version.h>

#include "app/halvidkinect.h"
#include "display/displaycheck.h"
#include "quit/filesizesignal.h"
#include "quit/quitsignals.h"

namespace
{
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
    IgnoreFileSizeSignal();
    SayInOneLineWhenNoDisplay("depthcapture");
    QApplication app(argc, argv);
    EndDisplayCheck();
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

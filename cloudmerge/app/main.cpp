// cloudmerge: the batch cloud merger. Standard output is the program's console log.
#include "app/batch_cloudmerger.h"
#include "display/displaycheck.h"
#include "quit/filesizesignal.h"
#include "quit/quitsignals.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    HoldQuitSignals();
    IgnoreFileSizeSignal();
    SayInOneLineWhenNoDisplay("cloudmerge");
    QApplication app(argc, argv);
    EndDisplayCheck();
    // The log reaches a terminal or a file line by line, as it is written.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    batch_cloudMerger window;
    window.show();
    // As the close button: during a batch the window finishes the file in hand, then closes.
    window.CloseOnQuitSignals();
    return app.exec();
}

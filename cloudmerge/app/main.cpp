// cloudmerge: the batch cloud merger. Standard output is the program's console log.
#include "app/batch_cloudmerger.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The log reaches a terminal or a file line by line, as it is written.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    batch_cloudMerger window;
    window.show();
    return app.exec();
}

/*
 * Installs a temporary Qt message handler for start-up. It turns any fatal message into one stderr
 * line naming the program and DISPLAY, then exits. It drops the platform plug-in's messages and
 * passes all others to the handler it replaced.
 */
#include "display/displaycheck.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>

namespace
{
QtMessageHandler defaultMessages = nullptr;
const char* programName = "";

void StartupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg)
    {
        const QByteArray display = qgetenv("DISPLAY");
        fprintf(stderr, "%s: cannot open the display %s; start it in a desktop session or under xvfb-run\n",
                programName, display.isEmpty() ? "(DISPLAY is not set)" : display.constData());
        // _exit ends the process at once with code 1, so Qt's abort and its page of advice never
        // run.
        _exit(1);
    }
    // Categories beginning with "qt.qpa" are silenced.
    if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0)
        return; // the platform plug-in's own complaints about the display
    defaultMessages(type, context, message);
}
} // namespace

void SayInOneLineWhenNoDisplay(const char* program)
{
    programName = program;
    // The replaced handler is kept so that StartupMessages can forward to it and EndDisplayCheck
    // can restore it.
    defaultMessages = qInstallMessageHandler(StartupMessages);
}

void EndDisplayCheck()
{
    qInstallMessageHandler(defaultMessages);
}

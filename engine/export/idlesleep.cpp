#include "export/idlesleep.h"

#include <climits>

#include <QThread>

int IdleSleepMilliseconds(double fps)
{
    if (fps >= 30.0)
        return 5;
    if (!(fps > 0.0))
        fps = SLOWEST_CONTINUOUS_FPS;
    // A tiny rate would overflow the int (and wrap to a sleep of nothing).
    const double ms = 1000.0 / fps;
    return ms < double(INT_MAX) ? int(ms) : INT_MAX;
}

void IdleSleep(double fps, const std::atomic<bool>& quit)
{
    constexpr int slice = 5;
    for (int left = IdleSleepMilliseconds(fps); left > 0 && !quit.load(); left -= slice)
        QThread::msleep(unsigned(left < slice ? left : slice));
}

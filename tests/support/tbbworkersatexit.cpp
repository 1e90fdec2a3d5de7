// Every test process waits for the task scheduler's worker threads to end before it exits. Left
// to themselves they end while the process exits, and the leak checker, which stops every thread
// to scan it at that moment, then sometimes crashes on a thread half gone.
#include <oneapi/tbb/global_control.h>

#include <new>

namespace
{
struct workersJoinedAtExit
{
    oneapi::tbb::task_scheduler_handle handle{oneapi::tbb::attach{}};
    ~workersJoinedAtExit() { (void)oneapi::tbb::finalize(handle, std::nothrow); }
};

const workersJoinedAtExit joined;
} // namespace

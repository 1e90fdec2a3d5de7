/*
 * Points standard output at a fresh temporary file from construction until Restore, which puts the
 * saved descriptor back, reads the file into text and deletes it. Text and the destructor both go
 * through Restore, so later calls just return the kept text. If mkstemp fails, nothing is
 * redirected and Text returns an empty string.
 */
#include "consolecapture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fixtures
{
namespace
{
// Failures are printed on standard output, which a capture takes: repeat them on standard error.
class failuresToStderr : public testing::EmptyTestEventListener
{
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (result.failed())
            fprintf(stderr, "%s:%d: Failure\n%s\n", result.file_name() ? result.file_name() : "?",
                    result.line_number(), result.message());
    }
};
} // namespace

consoleCapture::consoleCapture()
{
    // The lambda runs once per process, so the failure-echo listener is appended only once however
    // many captures are made.
    static const bool listening = []
    {
        testing::UnitTest::GetInstance()->listeners().Append(new failuresToStderr);
        return true;
    }();
    (void)listening;
    char name[] = "/tmp/dc_console_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return;
    path = name;
    // Buffered printf output goes to the real standard output before the swap, not into the file.
    fflush(stdout);
    savedDescriptor = dup(1);
    dup2(fd, 1);
    close(fd);
}

consoleCapture::~consoleCapture()
{
    Restore();
}

void consoleCapture::Restore()
{
    if (savedDescriptor < 0)
        return;
    fflush(stdout);
    dup2(savedDescriptor, 1);
    close(savedDescriptor);
    savedDescriptor = -1;
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    text = all.str();
    std::remove(path.c_str());
}

std::string consoleCapture::Text()
{
    Restore();
    return text;
}

} // namespace fixtures

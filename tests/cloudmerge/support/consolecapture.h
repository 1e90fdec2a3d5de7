// Captures what the code under test prints on standard output (printf), by pointing file
// descriptor 1 at a temporary file for the capture's lifetime. One capture at a time, on the
// test's thread; other threads' prints during the capture land in it too.
#pragma once

#include <string>

namespace fixtures
{

class consoleCapture
{
public:
    consoleCapture();
    ~consoleCapture();
    consoleCapture(const consoleCapture&) = delete;
    consoleCapture& operator=(const consoleCapture&) = delete;

    // Everything printed since the capture began (or since the last Text call ended it).
    std::string Text();

private:
    void Restore();

    int savedDescriptor = -1;
    std::string path;
    std::string text;
};

} // namespace fixtures

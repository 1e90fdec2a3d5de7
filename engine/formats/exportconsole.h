// How the file writers report on the console. Every writer prints exactly one line per call:
// its "done" line with the seconds taken, or the line naming the file and what went wrong.
// Plain data; each writer call reads its own copy on the calling (exporter) thread.
#pragma once

#include <string>

namespace formats
{

// The capture program's "done" lines (file name, then seconds).
constexpr const char* kBINDoneLine = "Exporting .bin file \"%s\" done (took %.4f secs)\n";
constexpr const char* kOBJDoneLine = "Exporting .obj file \"%s\" done (took %.4f secs)\n";
constexpr const char* kOFFDoneLine = "Exporting .off file \"%s\" done (took %.4f secs)\n";
constexpr const char* kPLYDoneLine = "Exporting .ply file \"%s\" done (took %.4f secs)\n";
constexpr const char* kPDCDoneLine = "Exporting .pdc file \"%s\" done (took %.4f secs)\n";

// The failure lines (the file name, then the reason from the C library).
constexpr const char* kOpenFailedLine = "Cannot open file for writing: %s (%s)\n";
constexpr const char* kWriteFailedLine = "Cannot write file: %s (%s)\n";
// A file that replaced another and was on the disk before, when its close then failed.
constexpr const char* kKeptAfterCloseLine =
    "Cannot close file: %s (%s); it was on the disk already and is kept\n";

struct ExportConsole
{
    // printf format of the "done" line: the file name (%s), then the seconds (a double).
    // nullptr selects the writer's capture-program line above; "" prints nothing.
    const char* doneLine = nullptr;
    // Seconds on some steady clock, read when the writer starts and when it ends.
    // nullptr measures with a perfTimer.
    double (*clockSeconds)() = nullptr;
    // printf format of every failure line: the file name (%s), then the reason (%s).
    // nullptr selects the two lines above.
    const char* failedLine = nullptr;
    // printf format of the line when the file cannot be created, the same way; nullptr takes
    // failedLine.
    const char* openFailedLine = nullptr;
    // When given, the lines are appended here instead of printed: a caller that retries may
    // say a failure once.
    std::string* lines = nullptr;
};

} // namespace formats

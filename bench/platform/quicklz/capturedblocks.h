// Point blocks as a user's captures hold them: the capture engine (hOpenNI with its point-cloud
// processor and exporter, default settings) over the virtual sensor, one session per scenario,
// each capture written as a raw BIN file and read back. Main thread, before any benchmark runs.
#pragma once

#include <string>
#include <vector>

struct capturedBlock
{
    std::string name;                  // scenario and capture number, e.g. "loop_1"
    std::vector<unsigned char> points; // 307200 x, y, z floats
};

// `captures` blocks of each scenario, the first at sceneFrame, the others `spacing` scene frames
// apart. Empty (with a line on stderr) when the virtual sensor cannot be opened.
std::vector<capturedBlock> CapturePointBlocks(const std::string& scenario, int sceneFrame, int captures,
                                              int spacing);

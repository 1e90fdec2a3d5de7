// The numbers of the capture files in a folder. The exporters of one program share one object,
// so that one capture's files carry one number. When the requests move to another folder, every
// exporter starts from one number there, past the highest number that any of the program's
// capture names (colour, depth, point cloud) has in the folder, whatever stands under it. From
// there each exporter counts on with its own counter (+1 per file, +200 after a PDC file), so
// the numbers of one capture differ only after a PDC file or where a format was switched on
// later. A capture's numbers move on together past any number that a capture name took since
// (a file put into the folder by hand, another program's capture). Capture thread: BeginCapture;
// exporter threads: Number. One lock, a leaf.
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include <QString>

#include "formats/outputtarget.h"

class captureNumbering
{
  public:
    // Before a capture's requests: counters are those of the exporters that write in it; prefix
    // is the folder followed by "/" ("" for the working folder). Each exporter's number in the
    // capture is the higher of its counter and the folder's first number, all moved on by the
    // least step that leaves no capture name of any of them taken.
    void BeginCapture(const QString& prefix, const std::vector<int>& counters);
    // The number of an exporter's next file: its number in the capture begun last, or, outside
    // one, the higher of counter and the folder's first number.
    int Number(const QString& prefix, int counter);
    // The file of number, which never replaces another: when its name was taken by the time the
    // file is whole, it goes to the next free number (and number follows).
    static formats::outputTarget Target(int& number, std::function<QString(int)> nameOf);
    // Whether any capture name of number stands in the folder of prefix.
    static bool NumberTaken(const QString& prefix, int number);

  private:
    int First(const QString& prefix); // under mutex

    std::mutex mutex;
    bool read = false;
    QString readPrefix;
    int first = 0; // past the capture names when the folder was read
    // The capture begun last: its folder and, for each exporter's number before the move, the
    // number it has in the capture.
    QString capturePrefix;
    std::vector<std::pair<int, int>> captureNumbers;
};

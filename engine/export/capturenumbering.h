// The numbers of the capture files in a folder. The exporters of one program share one object,
// so that one capture's files carry one number. When the requests move to another folder, every
// part starts there past the highest number that the colour, depth and point-cloud names have
// in it, whatever stands under such a name; a PDC file starts on the next tick of the 200-tick
// grid past the folder's PDC files. From there each part counts on with its own counter (+1 per
// file, +200 after a PDC file), so a part switched on later runs on from its own count. The
// parts that carried one number in a capture carry one number in the next; a name of a part's
// own kind taken by then (a file put into the folder by hand, another program's capture) moves
// that number's files on together. PDC numbers are ticks: they neither move nor are moved by
// the other parts. Capture thread: BeginCapture; exporter threads: Number. One lock, a leaf.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include <QString>

#include "formats/outputtarget.h"

class captureNumbering
{
  public:
    enum class part
    {
        COLOR,
        DEPTH,
        CLOUD,
    };
    // A part's counter before a capture; ticks for a PDC file.
    struct partCounter
    {
        part which;
        int counter;
        bool ticks = false;
    };

    static constexpr int kTickStep = 200;

    // Before a capture's requests: the counters of the parts that write in it; prefix is the
    // folder followed by "/" ("" for the working folder).
    void BeginCapture(const QString& prefix, const std::vector<partCounter>& counters);
    // The number of a part's next file: its number in the capture begun last when its counter is
    // still the one the capture began with, otherwise the number it would start from.
    int Number(const QString& prefix, const partCounter& counter);
    // The file of number, which never replaces another: when its name was taken by the time the
    // file is whole, it goes to the next free number, and number follows.
    static formats::outputTarget Target(int& number, std::function<QString(int)> nameOf);

  private:
    struct partNumber
    {
        partCounter from;
        int number;
    };

    void ReadFolder(const QString& prefix); // under mutex
    int StartOf(const partCounter& counter) const;

    std::mutex mutex;
    bool read = false;
    QString readPrefix;
    int firstNumber = 0; // past the colour, depth and point-cloud names when the folder was read
    int firstTick = 0;   // past the PDC names, on the grid
    // The capture begun last: its folder and each part's number in it.
    QString capturePrefix;
    std::vector<partNumber> capture;
};

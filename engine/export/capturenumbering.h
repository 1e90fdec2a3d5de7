// The numbers of the capture files in a folder. The exporters of one program share one object,
// so that one capture's files carry one number. When the captures move to a folder (another one,
// or the same one once its files were moved away: ReadFolderAgain), every kind starts there past
// the highest number that the colour, depth and point-cloud names have in it, whatever stands
// under such a name, and from 0 in a folder without them; whatever was counted in other folders
// counts for nothing there. PDC files start on the first tick of the 200-tick grid past the
// folder's PDC files (0 without them). From there each kind counts on its own in that folder (+1
// per file, +200 per PDC file), so a kind switched on later runs on from its own count; after a
// PDC file the other point-cloud files go on 200 past its number, unless their count is further.
// The kinds that carried one number in a capture carry one number in the next; a name of a
// kind's own taken by then (a file put into the folder by hand, another program's capture) moves
// that number's files on together. PDC numbers are ticks: they neither move nor are moved by the
// other kinds. The thread that starts a capture: BeginCapture; exporter threads: Number and
// Wrote; GUI thread: ReadFolderAgain. One lock, a leaf.
#pragma once

#include <functional>
#include <map>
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
        CLOUD, // every point-cloud format but PDC
        PDC,
    };

    static constexpr int kTickStep = 200;
    // How far a kind counts on after a file: 1, or 200 for a PDC file.
    static int StepOf(part which);

    // Before a capture's requests: the kinds that write in it; prefix is the folder followed by
    // "/" ("" for the working folder).
    void BeginCapture(const QString& prefix, const std::vector<part>& kinds);
    // The number of a kind's next file in prefix's folder: its number in the capture begun last
    // until that capture's file of the kind is written, otherwise its own count there.
    int Number(const QString& prefix, part which);
    // After a kind's file: number is the one it got (or tried, when nothing could be written);
    // the kind counts on from there.
    void Wrote(const QString& prefix, part which, int number);
    // The folder's files were moved away (or others put there): the next capture reads it
    // again and numbers past what it holds then.
    void ReadFolderAgain();
    // The file of number, which never replaces another: when its name was taken by the time the
    // file is whole, it goes to the next free number, and number follows.
    static formats::outputTarget Target(int& number, std::function<QString(int)> nameOf);

  private:
    struct partNumber
    {
        part which;
        int number;
        bool written = false; // the capture's file of this kind came (Wrote)
    };

    void ReadFolder(const QString& prefix); // under mutex
    int CountOf(part which) const;          // under mutex

    std::mutex mutex;
    bool read = false;
    bool readAgain = false;
    // The folder read last and what its names held then.
    QString folder;
    int firstNumber = 0; // past the colour, depth and point-cloud names
    int firstTick = 0;   // past the PDC names, on the grid
    // Each kind's next number in that folder, once it wrote a file there.
    std::map<part, int> count;
    // The capture begun last: its folder and each kind's number in it.
    QString capturePrefix;
    std::vector<partNumber> capture;
};

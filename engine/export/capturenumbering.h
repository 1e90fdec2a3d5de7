// The numbers of the capture files in a folder. The exporters of one program share one object,
// so that one capture's files carry one number: when the requests move to another folder, every
// exporter starts from one number there, past the highest number that the program's capture
// names (colour, depth, point cloud) have among the folder's regular files. From there each
// exporter counts on with its own counter; a name taken meanwhile (a file, a folder, a link) is
// passed. Exporter threads; one lock, a leaf.
#pragma once

#include <functional>
#include <mutex>

#include <QString>

#include "formats/outputtarget.h"

class captureNumbering
{
  public:
    // prefix is the folder followed by "/" ("" for the working folder); nameOf gives the whole
    // file name of a number. The first free name from the higher of counter and the folder's
    // first number on.
    int Next(const QString& prefix, int counter, const std::function<QString(int)>& nameOf);
    // The first free name after number.
    static int After(int number, const std::function<QString(int)>& nameOf);
    // The file of number, which never replaces another: when its name was taken by the time the
    // file is whole, it goes to the next free number (and number follows).
    static formats::outputTarget Target(int& number, std::function<QString(int)> nameOf);

  private:
    int First(const QString& prefix);

    std::mutex mutex;
    bool read = false;
    QString readPrefix;
    int first = 0; // past the capture files when the folder was read
};

// The number of an exporter's next file: its own counter, or past the highest number its names
// already have in the folder, whichever is higher, so a capture into a folder of earlier captures
// never replaces one of them. The folder is read when the requests move to another folder and
// again whenever the chosen name turns out to be taken. Exporter thread only.
#pragma once

#include <functional>
#include <vector>

#include <QString>

#include "formats/numberedfiles.h"

class captureNumbering
{
  public:
    explicit captureNumbering(std::vector<formats::numberedName> family) : family(std::move(family)) {}

    // prefix is the folder followed by "/" ("" for the working folder); nameOf gives the whole
    // file name of a number.
    int Next(const QString& prefix, int counter, const std::function<QString(int)>& nameOf);

  private:
    void Read(const QString& prefix);

    std::vector<formats::numberedName> family;
    bool read = false;
    QString readPrefix;
    int after = 0; // the first number past the family's files when the folder was read
};

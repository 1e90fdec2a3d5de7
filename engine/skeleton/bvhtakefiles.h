// The files of BVH takes in a capture folder: the take being recorded "capturing.bvh", finished
// takes "capture_NNNN.bvh" and takes kept unfinished "capturing_NNNN.bvh"; the finish of a
// take's file and of the takes a run left unfinished. A take being recorded holds an exclusive
// lock (flock) on its file, so no finish of this or another program takes it from under its
// recorder. Plain functions of the file system, any thread.
#pragma once

#include <cstddef>
#include <vector>

#include <QString>

#include "formats/exportconsole.h"
#include "formats/numberedfiles.h"

// "%1/capture_%2.bvh" with the number padded to at least four digits.
QString BVHFinalName(const QString& folder, int takeNumber);
QString BVHTempName(const QString& folder);
// The name of the temporary file, without its folder.
extern const char* const BVHTempFileName; // "capturing.bvh"
// Every name of a finished take, and of a take kept unfinished.
const std::vector<formats::numberedName>& BVHFinalNames();
const std::vector<formats::numberedName>& BVHUnfinishedNames();

struct finishedTake
{
    enum outcome
    {
        FINISHED,
        NOT_A_TAKE,  // unreadable, or without its whole header
        NOT_WRITTEN, // the final file could not be written whole
    };
    outcome result = NOT_A_TAKE;
    QString finalName;
    size_t frames = 0;
    int number = -1;
};

// Copies the take read from fd (its file take, read from its start) to the first free
// "<folder>/capture_NNNN.bvh" from number from on: the header, then every whole motion line,
// the frame count written in and the invalid numbers replaced. The final file never replaces
// another and is on the disk with its folder before take is removed. Prints console's failure
// line when the final file cannot be written; a finish prints nothing else.
finishedTake FinishTakeFile(int fd, const QString& take, const QString& folder, int from,
                            const formats::ExportConsole& console);

// Moves take to the first free "<folder>/capturing_NNNN.bvh", saying where in one line.
void KeepUnfinishedTake(const QString& take, const QString& folder);

// Whether another recorder has take open (it holds the take's lock).
bool TakeBeingRecorded(const QString& take);

// Finishes every take a run left unfinished in folder (one that ended during a take, or a take
// whose finish failed), oldest first, each under the next free final name with one console
// line. A take being recorded is left alone; one that cannot be finished yet stays as it is,
// with a line.
void FinishUnfinishedTakes(const QString& folder);

// The files of BVH takes in a capture folder: the take being recorded "capturing.bvh", finished
// takes "capture_NNNN.bvh", takes kept unfinished "capturing_NNNN.bvh" and what finishing found
// to be no take, kept as "capturing_NNNN.bvh.damaged"; the finish of a take's file and of the
// takes a run left unfinished. A take being recorded or finished holds a write lock on its file
// (an open file description's lock, which works on network folders too), so no finish of this
// or another program takes it from under its recorder. Plain functions of the file system, any
// thread.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QString>

#include "formats/exportconsole.h"
#include "formats/numberedfiles.h"

// "%1/capture_%2.bvh" with the number padded to at least four digits.
QString BVHFinalName(const QString& folder, int takeNumber);
QString BVHTempName(const QString& folder);
// The name of the temporary file, without its folder.
extern const char* const BVHTempFileName; // "capturing.bvh"
// Every name of a finished take, of a take kept unfinished, and of a file kept as no take.
const std::vector<formats::numberedName>& BVHFinalNames();
const std::vector<formats::numberedName>& BVHUnfinishedNames();
const std::vector<formats::numberedName>& BVHDamagedNames();
// Whether name (without its folder) is that of a take not finished yet.
bool IsUnfinishedTakeName(const QString& name);

struct finishedTake
{
    enum outcome
    {
        FINISHED,
        ALREADY_FINISHED, // a copy of a take that stands whole under finalName: the copy went
        NO_FRAME,         // a header and no whole frame: no final file, the number stays free
        NOT_A_TAKE,       // without its whole header: kept aside
        NOT_READ,         // the take could not be read (readError): it stays
        NOT_WRITTEN,      // the final file could not be written whole (writeError): the take stays
        DROPPED,          // stopped while it was read or written: the take stays as it was, and
                          // nothing of its final file
    };
    outcome result = NOT_A_TAKE;
    QString finalName; // with NOT_WRITTEN the name it was to have
    size_t frames = 0;
    int number = -1;
    // Bytes after the whole frames that are no frame (half a line, a power cut's zeros); the
    // take was then kept as keptAs, not removed.
    size_t leftOutBytes = 0;
    QString keptAs;
    // Why the take (or what it left out) could not be removed or kept aside: 0 when it was.
    int disposeError = 0;
    // Why the folder of a finished take could not be synced: 0 when it was.
    int syncError = 0;
    int readError = 0;
    int writeError = 0;
};

// Asked by a finish whether to stop; true ends it.
using takeStop = std::function<bool()>;

// Finishes the take read from fd (its file take, locked by the caller) as the stop button
// would: the header, then every whole motion line (exactly the header's channels, all
// numbers; either line end) up to the first that is not one, into the first free
// "<folder>/capture_NNNN.bvh" from number from on, with the frame count written in and the
// invalid numbers replaced. The final file never replaces another and is on the disk with its
// folder before take goes. take is removed, or, where it held more than its whole frames or is
// no take, kept as "capturing_NNNN.bvh.damaged". With lookForFinished, a take that stands
// whole under a final name already is not finished again. Prints console's failure line when
// the final file cannot be written; nothing else. A take it cannot read or finish, or finished
// but could not remove or keep aside, is noted with what it waits for (takewaits.h). With stop,
// asked at every piece of the take read and every line written: true drops the finish
// (DROPPED).
finishedTake FinishTakeFile(int fd, const QString& take, const QString& folder, int from,
                            const formats::ExportConsole& console, bool lookForFinished,
                            const takeStop& stop = {});

// Moves take to the first free "<folder>/capturing_NNNN.bvh", saying where in one line; returns
// that name, "" when it could not be moved.
QString KeepUnfinishedTake(const QString& take, const QString& folder);

// Whether another recorder or finish has take in hand (it holds the take's lock).
bool TakeBeingRecorded(const QString& take);

// The lines said of left takes, so that a take looked at again says nothing new.
using saidLines = std::set<std::string>;

// Finishes every take a run left unfinished in folder ("capturing_NNNN.bvh", and with
// withTempName also "capturing.bvh", which cannot be finished yet then goes to such a name),
// oldest first, each under the next free final name with one console line. A take another
// program has in hand is left alone, and any take that cannot be looked at is said; a line
// already in said is not said again. A take whose finish failed, or that was finished but could
// not be removed (said once, with the finish), is tried again only once what it waits for has
// come (takewaits.h). Returns how many takes stay because they cannot be finished
// yet (their final file cannot be written, another program has them). With stop, the pass ends
// when it says so: between takes, or dropping the finish in hand, said in one line.
int FinishUnfinishedTakes(const QString& folder, bool withTempName, saidLines* said = nullptr,
                          const takeStop& stop = {});

// One BVH take at a time: the header and a motion line per frame go to "<folder>/capturing.bvh",
// each line straight to the file, so a take cut short (a crash, a kill) keeps every frame; the
// finish copies it to "<folder>/capture_NNNN.bvh" with the real frame count and the invalid
// numbers replaced (bvhtakefiles.h). A frame that cannot be written ends the take there: it is
// kept as "<folder>/capturing_NNNN.bvh" with its whole frames, and the recorder's finisher
// finishes it as soon as there is room, as it does the takes a run left unfinished (and a take
// whose finish failed). StartBVH and WriteFrame run on the capture thread, EndBVH and FinishBVH
// on the GUI thread; takeMutex keeps an end from overlapping a frame write, and the finish's copy
// holds no lock a frame waits on.
// Lock order: the solver's skeletonMutex (held around WriteFrame) before takeMutex.
#pragma once

#include <QString>

#include <cstddef>
#include <mutex>

#include "core/skeletondata.h"
#include "skeleton/bvhtakefiles.h"
#include "skeleton/takefinisher.h"

enum class bvhFrame
{
    NOT_WRITTEN, // no take open (its header is tried again at the next frame)
    WRITTEN,
    TAKE_ENDED, // the line could not be written: the take ended with the frames before it
};

class bvhRecorder
{
  public:
    bvhRecorder() = default;
    // Closes an open take's file; it stays with every frame written and no final file is made.
    ~bvhRecorder();
    bvhRecorder(const bvhRecorder&) = delete;
    bvhRecorder& operator=(const bvhRecorder&) = delete;

    // Prepares a take (names, header pending) without touching any file.
    void StartBVH(const QString& folder, bool writePositions);

    // Writes the header first when it is pending (bvhType is read then), then one motion line.
    bvhFrame WriteFrame(const skeletonData& data, int bvhType, bool useWrists);

    // No frame goes into the take after this; quick, so a caller may hold the lock of the frames.
    void EndBVH();
    // Ends the take (when EndBVH has not) and makes the numbered final file; true when it was
    // made whole. Otherwise the take is kept under a name of its own, for the finisher. A take
    // that already ended at a frame it could not write has nothing left to finish.
    bool FinishBVH();

    // The folder whose left takes the finisher looks after (any thread).
    void WatchFolder(const QString& folder);
    takeFinisher& Finisher() { return finisher; }

    int TakeCounter() const;
    bool HeaderPending() const;
    // The takes' folder had its files moved away (or others put there): the next take numbers
    // past the takes it holds then, from capture_0000.bvh when it holds none.
    void ReadFolderAgain();

  private:
    bool WriteBVHHeader(const skeletonData& data, int bvhType);
    // Creates the take's file, locked before another copy of the program can see it and for as
    // long as it is open; false with errno set.
    bool CreateTake();
    // Ends the take at a frame that could not be written: its whole frames are kept for the
    // finisher (a take without one goes).
    void EndTakeEarly(int reason);
    void CloseTake();
    int FirstNumberIn(const QString& folder) const; // under takeMutex

    takeFinisher finisher;
    mutable std::mutex takeMutex;
    bool headerPending = false;
    bool writePositions = false;
    QString bvhFolder;
    QString bvhTempName;
    QString bvhFinalName;
    int bvhFile = -1;   // the take's open file
    int endedFile = -1; // the take ended by EndBVH, still to be finished
    // The number past the last finished take, in the folder it was finished in; a take in any
    // other folder numbers past that folder's own takes.
    int takeCounter = 0;
    QString counterFolder;
    // The current take: its first header attempt is made, its header failure said, it ended at a
    // frame it could not write; the bytes and frames of its whole lines.
    bool takeOpening = false;
    bool headerFailureSaid = false;
    bool endedEarly = false;
    size_t takeBytes = 0;
    size_t takeFrames = 0;
};

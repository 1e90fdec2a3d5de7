// One BVH take at a time: the header and a motion line per frame go to "<folder>/capturing.bvh",
// each line straight to the file, so a take cut short (a crash, a kill) keeps every frame; the
// finish copies it to "<folder>/capture_NNNN.bvh" with the real frame count and the invalid
// numbers replaced (bvhtakefiles.h). A frame that cannot be written ends the take there as the
// stop button would. A take that cannot be finished is kept as "<folder>/capturing_NNNN.bvh";
// the takes a run left unfinished are finished when the next take opens. StartBVH and
// WriteFrame run on the capture thread, FinishBVH on the GUI thread; takeMutex keeps a finish
// from overlapping a frame write.
// Lock order: the solver's skeletonMutex (held around WriteFrame) before takeMutex.
#pragma once

#include <QString>

#include <cstddef>
#include <mutex>

#include "core/skeletondata.h"
#include "skeleton/bvhtakefiles.h"

enum class bvhFrame
{
    NOT_WRITTEN, // no take open (its header is tried again at the next frame)
    WRITTEN,
    TAKE_ENDED, // the line could not be written: the take was finished with the frames before it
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

    // Closes the take and makes the numbered final file; true when it was made whole. Otherwise
    // the take is kept under a name of its own. A take that already ended at a frame it could
    // not write has nothing left to finish.
    bool FinishBVH();

    int TakeCounter() const;
    bool HeaderPending() const;
    QString TempName() const;
    QString FinalName() const;

  private:
    bool WriteBVHHeader(const skeletonData& data, int bvhType);
    // Creates the take's file, locked for as long as it is open; false with errno set.
    bool CreateTake();
    bool FinishTake();
    void CloseTake();

    mutable std::mutex takeMutex;
    bool headerPending = false;
    bool writePositions = false;
    QString bvhFolder;
    QString bvhTempName;
    QString bvhFinalName;
    int bvhFile = -1; // the take's open file
    int takeCounter = 0;
    // The current take: its first header attempt is made, its header failure said, it ended at a
    // frame it could not write; the bytes and frames of its whole lines.
    bool takeOpening = false;
    bool headerFailureSaid = false;
    bool endedEarly = false;
    size_t takeBytes = 0;
    size_t takeFrames = 0;
};

// One BVH take at a time: the header and a motion line per frame go to "<folder>/capturing.bvh";
// the finish copies it to "<folder>/capture_NNNN.bvh" with the real frame count and the invalid
// numbers replaced (written whole under a temporary name, then renamed; the number is past every
// take already in the folder), then removes the temporary file. A take that cannot be finished,
// or one found in the way of a new take, is kept as "<folder>/capturing_NNNN.bvh". StartBVH and
// WriteFrame run on the capture thread, FinishBVH on the GUI thread; takeMutex keeps a finish
// from overlapping a frame write.
// Lock order: the solver's skeletonMutex (held around WriteFrame) before takeMutex.
#pragma once

#include <QString>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core/skeletondata.h"
#include "formats/numberedfiles.h"

class bvhRecorder
{
  public:
    bvhRecorder() = default;
    // Closes an open take's stream; the temporary file stays and no final file is made.
    ~bvhRecorder();
    bvhRecorder(const bvhRecorder&) = delete;
    bvhRecorder& operator=(const bvhRecorder&) = delete;

    // Prepares a take (names, header pending) without touching any file.
    void StartBVH(const QString& folder, bool writePositions);

    // Writes the header first when it is pending (bvhType is read then), then one motion line.
    // Returns false when no line could be written (the header is tried again next frame).
    bool WriteFrame(const skeletonData& data, int bvhType, bool useWrists);

    // Closes the take and makes the numbered final file; true when it was made whole. Otherwise
    // the take is kept under a name of its own.
    bool FinishBVH();

    int TakeCounter() const;
    bool HeaderPending() const;
    QString TempName() const;
    QString FinalName() const;

  private:
    bool WriteBVHHeader(const skeletonData& data, int bvhType);
    void CloseStream();
    // The temporary file to a name no take writes to, with one console line.
    void KeepUnfinishedTake();

    mutable std::mutex takeMutex;
    bool headerPending = false;
    bool writePositions = false;
    QString bvhFolder;
    QString bvhTempName;
    QString bvhFinalName;
    std::FILE* bvhFile = nullptr;
    int takeCounter = 0;
};

// "%1/capture_%2.bvh" with the number padded to at least four digits.
QString BVHFinalName(const QString& folder, int takeNumber);
QString BVHTempName(const QString& folder);
// The name of the temporary file, without its folder.
extern const char* const BVHTempFileName; // "capturing.bvh"
// Every name of a finished take, and of a take kept unfinished.
const std::vector<formats::numberedName>& BVHFinalNames();
const std::vector<formats::numberedName>& BVHUnfinishedNames();

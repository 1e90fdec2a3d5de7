// cloudView: what the engine needs of the live 3D view. The capture thread calls SetUsers,
// SetSkeletonData, SetWristData and writes cloudPresent; the point-cloud processor thread calls
// SetPoints, SetTexCoords, SetColors, SetFaces and RequestRepaint around BeginRewrite/EndRewrite;
// the GUI thread paints between BeginPaint and EndPaint. Each Set... takes the view's own lock
// (a leaf: the view takes no other lock while holding it).
#pragma once

#include <atomic>
#include <cstdint>

#include "core/skeletondata.h"
#include <QVector>

#include "core/userinfo.h"

class cloudView
{
  public:
    virtual ~cloudView() = default;

    virtual void SetUsers(const QVector<userInfo>& users) = 0;
    // The arrays stay the engine's; the view keeps the pointers and never frees them.
    virtual void SetPoints(const float* positions, int count) = 0;
    virtual void SetTexCoords(const float* texCoords) = 0;
    virtual void SetColors(const uint8_t* rgb) = 0;
    virtual void SetFaces(const uint32_t* faces, int indexCount) = 0;
    virtual void SetSkeletonData(const skeletonData& skeleton) = 0;
    virtual void SetWristData(const float left[3], const float right[3], float searchRadius) = 0;
    // Any thread: a repaint that runs later on the GUI thread (never paints in the caller).
    virtual void RequestRepaint() = 0;

    // Processor thread, before rewriting the arrays handed over: false while a paint runs
    // (nothing may be rewritten then; try again later).
    bool BeginRewrite()
    {
        updating.store(true);
        if (!painting.load())
            return true;
        updating.store(false);
        return false;
    }
    void EndRewrite() { updating.store(false); }

    // GUI thread, before drawing from the arrays: false when a rewrite runs while the engine
    // delivers a cloud; the paint then draws nothing.
    bool BeginPaint()
    {
        painting.store(true);
        if (!(cloudPresent.load() && updating.load()))
            return true;
        painting.store(false);
        return false;
    }
    void EndPaint() { painting.store(false); }

    // Each side sets its own flag before testing the other's (sequentially consistent), so a
    // paint and a rewrite never overlap.
    std::atomic<bool> cloudPresent{false};
    std::atomic<bool> updating{true};
    std::atomic<bool> painting{false};
};

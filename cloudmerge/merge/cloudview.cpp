#include "merge/cloudview.h"

#include <algorithm>
#include <cstring>

namespace
{
const int kMaxPoints = 307200;
}

cloudView::cloudView() : positions(size_t(kMaxPoints) * 3, 0.0f), colors(size_t(kMaxPoints) * 3, 0) {}

cloudView::~cloudView() = default;

bool cloudView::HandOff(const float* points, int count, const uint8_t* colorBytes, int byteCount)
{
    // One writer at a time: a preview on the GUI thread never meets a batch hand-off halfway.
    bool idle = false;
    if (!updating.compare_exchange_strong(idle, true))
        return false;
    // Sequentially consistent: either this sees the paint's flag or the paint sees ours.
    if (painting.load())
    {
        updating.store(false);
        return false;
    }
    count = std::clamp(count, 0, kMaxPoints);
    byteCount = std::clamp(byteCount, 0, kMaxPoints * 3);
    std::memcpy(positions.data(), points, size_t(count) * 3 * sizeof(float));
    pointCount = count;
    std::memcpy(colors.data(), colorBytes, size_t(byteCount));
    colorByteCount = byteCount;
    ++handOffs;
    updating.store(false);
    return true;
}

bool cloudView::BeginPaint()
{
    painting.store(true);
    if (updating.load())
    {
        painting.store(false);
        return false;
    }
    return true;
}

void cloudView::EndPaint()
{
    painting.store(false);
}

// Fuzz target of the BIN readers: the input as a whole file, read by the reader its header names
// and by both readers regardless of the header, into one slot. Checks the slot's promise: a
// refused file leaves it empty, an accepted one holds at most one frame.
#include <cstdint>
#include <cstdlib>

#include "files/binreader.h"

namespace
{

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void CheckSlot(bool accepted, const cloudSlot& slot)
{
    Check(slot.points.size() == size_t(kSlotPoints) * 3 && slot.colors.size() == size_t(kSlotPoints) * 3);
    if (accepted)
        Check(slot.pointCount <= kSlotPoints);
    else
        Check(slot.pointCount == 0 && slot.points[0] == 0.0f && slot.points.back() == 0.0f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static cloudSlot slot;
    const float version = cloudfiles::GetBINversion(data, size);
    Check(version == 0.0f || version == 0.1f || version == 0.15f);
    CheckSlot(cloudfiles::LoadBIN(data, size, "fuzz", slot), slot);
    CheckSlot(cloudfiles::LoadBINCompressed(data, size, "fuzz", slot), slot);
    return 0;
}

// Fuzz target of the BIN readers: the input as a whole file, read by both readers regardless of
// the header, into a slot sized to the count the file gives (a whole-frame slot would be cleared
// twice per input, which is most of the time under coverage tracing). Checks the slot's promise:
// a refused file leaves it empty, an accepted one holds at most the slot's points. A cloud the
// compressed reader accepts is also written out raw (v0.10) and read back, which must give the
// same points: that brings full-size raw files to the raw reader without 3.7 MB inputs.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "files/binreader.h"
#include "formats/binfile.h"

namespace
{

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// A refused file leaves every point at 0; a sample of the slot (not all of it, which would cost
// more than the read) is looked at, including both ends.
void CheckSlot(bool accepted, const cloudSlot& slot)
{
    Check(slot.colors.size() == slot.points.size());
    if (accepted)
    {
        Check(slot.pointCount <= slot.Capacity());
        return;
    }
    Check(slot.pointCount == 0 && slot.points.back() == 0.0f);
    for (size_t i = 0; i < slot.points.size(); i += 4093)
        Check(slot.points[i] == 0.0f);
}

// The slot's cloud as a v0.10 file in memory, then read back by the raw reader.
void CheckRawRoundTrip(const cloudSlot& compressed, cloudSlot& raw)
{
    static std::vector<uint8_t> file;
    const size_t bytes = size_t(compressed.pointCount) * 12;
    file.resize(formats::kBINPrefixLength + bytes);
    std::memcpy(file.data(), formats::kBINHeaderV010, formats::kBINHeaderLength);
    std::memcpy(&file[39], &compressed.pointCount, 4);
    std::memcpy(&file[43], &compressed.zeroPlaneDistance, 8);
    std::memcpy(&file[51], &compressed.pixelSize, 8);
    std::memcpy(&file[59], compressed.points.data(), bytes);
    Check(cloudfiles::LoadBIN(file.data(), file.size(), "fuzz-raw", raw));
    Check(raw.pointCount == compressed.pointCount && raw.zeroPlaneDistance == compressed.zeroPlaneDistance);
    Check(std::memcmp(raw.points.data(), compressed.points.data(), bytes) == 0);
    Check(std::memcmp(&raw.pixelSize, &compressed.pixelSize, 8) == 0);
}

// Slots of 2^k points (up to a whole frame) for the count in bytes 39-42; kept between inputs.
cloudSlot& SlotFor(const uint8_t* data, size_t size, int which)
{
    static std::unique_ptr<cloudSlot> slots[2][20];
    uint32_t count = 0;
    if (size >= formats::kBINHeaderLength + 4)
        std::memcpy(&count, data + formats::kBINHeaderLength, 4);
    int k = 0;
    while (k < 19 && (1u << k) < std::min(count, kSlotPoints))
        ++k;
    std::unique_ptr<cloudSlot>& slot = slots[which][k];
    if (!slot)
        slot = std::make_unique<cloudSlot>(std::min(1u << k, kSlotPoints));
    return *slot;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cloudSlot& slot = SlotFor(data, size, 0);
    const float version = cloudfiles::GetBINversion(data, size);
    Check(version == 0.0f || version == 0.1f || version == 0.15f);
    CheckSlot(cloudfiles::LoadBIN(data, size, "fuzz", slot), slot);
    const bool accepted = cloudfiles::LoadBINCompressed(data, size, "fuzz", slot);
    CheckSlot(accepted, slot);
    if (accepted)
        CheckRawRoundTrip(slot, SlotFor(data, size, 1));
    return 0;
}

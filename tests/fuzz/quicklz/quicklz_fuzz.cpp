// Fuzz target of the codec: the input as a block for the bounded decoder (and, where its
// header allows, the unbounded one), and as data for a compress-decompress round trip.
#include "quicklz/quicklz.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr size_t kMaxOutput = 1 << 18;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void decodeAsBlock(const uint8_t* data, size_t size, qlz_state_decompress* state)
{
    const char* block = reinterpret_cast<const char*>(data);
    size_t header = size > 0 ? qlz_size_header(block) : 0;
    if (header == 0 || size < header)
    {
        unsigned char out[16];
        check(qlz_decompress_bounded(block, size, out, sizeof out, state) == 0);
        return;
    }
    const size_t claimed = qlz_size_decompressed(block);
    const size_t total = qlz_size_compressed(block);
    const size_t capacity = claimed < kMaxOutput ? claimed : kMaxOutput;
    // Exactly the claimed length, so that a write past it is caught.
    std::unique_ptr<unsigned char[]> out(new unsigned char[capacity]); // not cleared: costly per run
    const size_t n = qlz_decompress_bounded(block, size, out.get(), capacity, state);
    check(n == 0 || (n == claimed && n <= capacity));
    if (n != 0)
        check(qlz_decompress_bounded(block, size, out.get(), n - 1, state) == 0);

    if (total <= size && claimed <= kMaxOutput)
    {
        std::unique_ptr<unsigned char[]> again(new unsigned char[claimed]);
        const size_t m = qlz_decompress(block, again.get(), state);
        check(m == n && std::memcmp(again.get(), out.get(), n) == 0);
    }
}

void roundTrip(const uint8_t* data, size_t size, qlz_state_compress* compressState,
               qlz_state_decompress* state)
{
    if (size == 0 || size > kMaxOutput)
        return;
    std::vector<char> block(size + 400);
    const size_t length = qlz_compress(data, block.data(), size, compressState);
    check(length > 0 && length <= block.size() && qlz_size_compressed(block.data()) == length);
    std::vector<unsigned char> back(size);
    check(qlz_decompress_bounded(block.data(), length, back.data(), size, state) == size);
    check(std::memcmp(back.data(), data, size) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto compressState = std::make_unique<qlz_state_compress>();
    static const auto state = std::make_unique<qlz_state_decompress>();
    decodeAsBlock(data, size, state.get());
    roundTrip(data, size, compressState.get(), state.get());
    return 0;
}

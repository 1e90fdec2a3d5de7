// Level-1 block codec. Blocks carry no match offsets: both sides keep a 4096-bucket table of
// positions keyed by a hash of three bytes, so the decoder must enter exactly the positions the
// compressor could have used (every token start, never a match interior).
#include "quicklz/quicklz.h"

#include <cstdint>
#include <cstring>

namespace
{

constexpr uint32_t kBuckets = 4096;
constexpr uint32_t kSentinel = 0x80000000u;
constexpr unsigned kTokensPerWord = 31;
constexpr size_t kLongHeaderFrom = 216;
constexpr size_t kMaxInput = 0xFFFFFFFFu - 400;
constexpr size_t kMinBody = 9;
// Matches start at or before n - 11 and end at or before n - 4; the rest is literals.
constexpr size_t kTailLength = 11;
constexpr size_t kMatchEndMargin = 4;
constexpr unsigned kMaxMatch = 255;
constexpr unsigned char kFlagCompressed = 0x01;
constexpr unsigned char kFlagLongHeader = 0x02;
constexpr unsigned char kFlagLevel1 = 0x44;

inline uint32_t load32(const unsigned char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

inline uint64_t load64(const unsigned char* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store32(unsigned char* p, uint32_t v)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    std::memcpy(p, &v, 4);
}

inline void store16(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline uint32_t hash3(uint32_t v)
{
    v &= 0xFFFFFF;
    return (v ^ (v >> 12)) & (kBuckets - 1);
}

inline size_t headerLength(size_t n)
{
    return n < kLongHeaderFrom ? 3 : 9;
}

void writeHeader(unsigned char* out, unsigned char flags, size_t total, size_t n)
{
    if (n < kLongHeaderFrom)
    {
        out[0] = flags;
        out[1] = static_cast<unsigned char>(total);
        out[2] = static_cast<unsigned char>(n);
    }
    else
    {
        out[0] = flags | kFlagLongHeader;
        store32(out + 1, static_cast<uint32_t>(total));
        store32(out + 5, static_cast<uint32_t>(n));
    }
}

size_t storeVerbatim(const unsigned char* in, unsigned char* out, size_t n)
{
    const size_t header = headerLength(n);
    std::memcpy(out + header, in, n);
    writeHeader(out, kFlagLevel1, header + n, n);
    return header + n;
}

// Number of equal bytes at a and b, from `known` on, at most `limit`.
inline size_t commonLength(const unsigned char* a, const unsigned char* b, size_t known, size_t limit)
{
    size_t len = known;
    while (len + 8 <= limit)
    {
        const uint64_t diff = load64(a + len) ^ load64(b + len);
        if (diff != 0)
        {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            return len + static_cast<size_t>(__builtin_clzll(diff) >> 3);
#else
            return len + static_cast<size_t>(__builtin_ctzll(diff) >> 3);
#endif
        }
        len += 8;
    }
    while (len < limit && a[len] == b[len])
        ++len;
    return len;
}

// A match only 1 or 2 back qualifies solely in a run of one byte value: the decoder then finds
// the same bytes three back.
inline bool runContinues(const unsigned char* in, size_t i, size_t o, size_t matchEnd)
{
    const unsigned char c = in[i];
    return i - o == 1 && i - matchEnd >= 3 && i >= 4 && in[i - 3] == c && in[i - 2] == c && in[i - 1] == c &&
           in[i + 3] == c;
}

// Writes the token of a match at i against o (bucket h) and returns its length (the token takes
// 2 bytes up to length 17, else 3). Out of line, so the literal path keeps its state in registers.
__attribute__((noinline)) size_t emitMatch(const unsigned char* in, size_t o, size_t i, size_t size,
                                           uint32_t h, unsigned char* dst)
{
    size_t limit = size - kMatchEndMargin - i;
    if (limit > kMaxMatch)
        limit = kMaxMatch;
    const size_t len = commonLength(in + o, in + i, 3, limit);
    const uint32_t w = h << 4;
    if (len <= 17)
    {
        store16(dst, w | static_cast<uint32_t>(len - 2));
    }
    else
    {
        store16(dst, w);
        dst[2] = static_cast<unsigned char>(len);
    }
    return len;
}

// Copies a match forward; source and destination overlap when the distance is below len.
inline void copyMatch(unsigned char* out, size_t from, size_t to, size_t len, size_t capacity)
{
    const size_t distance = to - from;
    unsigned char* d = out + to;
    const unsigned char* s = out + from;
    if (distance >= 8 && capacity - to >= len + 8)
    {
        // Whole words; the overshoot lands on bytes that later tokens overwrite.
        for (size_t k = 0; k < len; k += 8)
            std::memcpy(d + k, s + k, 8);
        return;
    }
    for (size_t k = 0; k < len; ++k)
        d[k] = s[k];
}

// The table holds position + 1, so 0 marks a bucket not filled in this block (the state's
// filled array is not needed for that).
class Decoder
{
  public:
    Decoder(unsigned char* out, size_t n, qlz_state_decompress* state)
        : out_(out), n_(n), table_(state->position)
    {
        std::memset(table_, 0, sizeof state->position);
    }

    bool run(const unsigned char* src, const unsigned char* end);

  private:
    // q + 3 <= the write position, which is below n: four bytes are inside the output.
    void enter(size_t q) { table_[hash3(load32(out_ + q))] = static_cast<uint32_t>(q + 1); }

    unsigned char* out_;
    size_t n_;
    unsigned int* table_;
};

bool Decoder::run(const unsigned char* src, const unsigned char* end)
{
    const size_t tailFrom = n_ > kTailLength ? n_ - kTailLength : 0;
    size_t p = 0;
    size_t hashFrom = 0; // first token start not yet entered; all later ones up to p are literals
    uint32_t cword = 1;

    // Main part: every token and control word needs at least 4 source bytes after it starts.
    for (;;)
    {
        if (cword == 1)
        {
            if (end - src < 4)
                return false;
            cword = load32(src);
            src += 4;
            if ((cword & kSentinel) == 0)
                return false;
        }
        if (cword & 1)
        {
            if (end - src < 4)
                return false;
            cword >>= 1;
            const uint32_t w = load32(src);
            const uint32_t h = (w >> 4) & (kBuckets - 1);
            size_t len;
            if (w & 0xF)
            {
                len = (w & 0xF) + 2;
                src += 2;
            }
            else
            {
                len = (w >> 16) & 0xFF;
                src += 3;
                if (len < 3)
                    return false;
            }
            if (n_ - p < len + kMatchEndMargin)
                return false;
            while (hashFrom + 3 <= p)
                enter(hashFrom++);
            if (table_[h] == 0)
                return false;
            copyMatch(out_, table_[h] - 1, p, len, n_);
            while (hashFrom < p)
                enter(hashFrom++);
            enter(p);
            p += len;
            hashFrom = p;
            continue;
        }
        if (p >= tailFrom)
            break;
        if (end - src < 4)
            return false;
        // A run of literals: as many as the control word announces, up to the tail.
        size_t run = static_cast<size_t>(__builtin_ctz(cword));
        if (run > tailFrom - p)
            run = tailFrom - p;
        if (run > static_cast<size_t>(end - src) - 4)
            run = static_cast<size_t>(end - src) - 4;
        if (run == 0)
            run = 1;
        if (end - src >= 32 && n_ - p >= 32)
            std::memcpy(out_ + p, src, 32); // fixed size is cheaper; the excess is rewritten later
        else
            std::memcpy(out_ + p, src, run);
        src += run;
        p += run;
        cword >>= run;
    }

    // Tail: the rest are literals; control words are skipped without reading their flags.
    cword >>= 1;
    for (;;)
    {
        if (src == end)
            return false;
        out_[p++] = *src++;
        if (p == n_)
            return n_ < kMinBody - 4 || src == end; // only a tiny block carries padding
        if (cword == 1)
        {
            if (end - src < 4)
                return false;
            src += 4;
            cword = kSentinel;
        }
        cword >>= 1;
    }
}

} // namespace

size_t qlz_size_header(const char* source)
{
    const unsigned char flags = static_cast<unsigned char>(source[0]);
    if ((flags & 0xFC) != kFlagLevel1)
        return 0;
    return (flags & kFlagLongHeader) ? 9 : 3;
}

size_t qlz_size_decompressed(const char* source)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(source);
    return (s[0] & kFlagLongHeader) ? load32(s + 5) : s[2];
}

size_t qlz_size_compressed(const char* source)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(source);
    return (s[0] & kFlagLongHeader) ? load32(s + 1) : s[1];
}

size_t qlz_compress(const void* source, char* destination, size_t size, qlz_state_compress* state)
{
    if (size == 0 || size > kMaxInput)
        return 0;
    const unsigned char* in = static_cast<const unsigned char*>(source);
    unsigned char* out = reinterpret_cast<unsigned char*>(destination);
    unsigned char* const body = out + headerLength(size);
    unsigned char* cwordAt = body;
    unsigned char* dst = body + 4;
    uint32_t cword = 0;
    unsigned tokens = 0;
    size_t i = 0;

    if (size >= kTailLength)
    {
        // Position 0 doubles as "empty", so it is never a match source.
        std::memset(state->position, 0, sizeof state->position);
        unsigned int* const positions = state->position;
        unsigned int* const values = state->value;
        const size_t last = size - kTailLength;
        const size_t half = size / 2;
        unsigned char* const capacityEnd = out + size + 400;
        size_t matchEnd = 0; // literals since the last match: i - matchEnd
        while (i <= last)
        {
            if (tokens == kTokensPerWord)
            {
                if (i > half && static_cast<size_t>(dst - body) > i - i / 32)
                    return storeVerbatim(in, out, size);
                store32(cwordAt, cword | kSentinel);
                cwordAt = dst;
                dst += 4;
                cword = 0;
                tokens = 0;
            }
            // Scan for a match up to the end of this control word; the literals on the way are
            // copied afterwards in one piece.
            size_t stop = i + (kTokensPerWord - tokens);
            if (stop > last + 1)
                stop = last + 1;
            const size_t start = i;
            size_t o = 0;
            uint32_t h = 0;
            for (; i < stop; ++i)
            {
                const uint32_t fetch = load32(in + i);
                h = hash3(fetch);
                o = positions[h];
                const uint32_t cached = values[h];
                positions[h] = static_cast<unsigned int>(i);
                values[h] = fetch;
                if (((cached ^ fetch) & 0xFFFFFF) == 0 && o != 0 &&
                    (i - o >= 3 || runContinues(in, i, o, matchEnd)))
                    break;
            }
            const size_t literals = i - start;
            // A fixed 32-byte copy is cheaper where both buffers allow it; the excess is overwritten.
            if (literals != 0 && size - start >= 32 && capacityEnd - dst >= 32)
                std::memcpy(dst, in + start, 32);
            else if (literals != 0)
                std::memcpy(dst, in + start, literals);
            dst += literals;
            tokens += static_cast<unsigned>(literals);
            if (i == stop)
                continue;
            const size_t len = emitMatch(in, o, i, size, h, dst);
            dst += len <= 17 ? 2 : 3;
            cword |= 1u << tokens;
            ++tokens;
            i += len;
            matchEnd = i;
        }
    }

    while (i < size)
    {
        if (tokens == kTokensPerWord)
        {
            store32(cwordAt, cword | kSentinel);
            cwordAt = dst;
            dst += 4;
            cword = 0;
            tokens = 0;
        }
        *dst++ = in[i++];
        ++tokens;
    }
    store32(cwordAt, cword | kSentinel);

    size_t bodyLength = static_cast<size_t>(dst - body);
    if (bodyLength < kMinBody)
    {
        std::memset(dst, 0, kMinBody - bodyLength);
        bodyLength = kMinBody;
    }
    const size_t total = static_cast<size_t>(body - out) + bodyLength;
    writeHeader(out, kFlagLevel1 | kFlagCompressed, total, size);
    return total;
}

size_t qlz_decompress_bounded(const char* source, size_t sourceSize, void* destination,
                              size_t destinationCapacity, qlz_state_decompress* state)
{
    if (source == nullptr || destination == nullptr || state == nullptr || sourceSize < 3)
        return 0;
    const size_t header = qlz_size_header(source);
    if (header == 0 || sourceSize < header)
        return 0;
    const size_t total = qlz_size_compressed(source);
    const size_t n = qlz_size_decompressed(source);
    if (n == 0 || n > destinationCapacity || total > sourceSize || total < header)
        return 0;
    const unsigned char* src = reinterpret_cast<const unsigned char*>(source);
    unsigned char* out = static_cast<unsigned char*>(destination);
    if ((src[0] & kFlagCompressed) == 0)
    {
        if (total != header + n)
            return 0;
        std::memcpy(out, src + header, n);
        return n;
    }
    Decoder decoder(out, n, state);
    return decoder.run(src + header, src + total) ? n : 0;
}

size_t qlz_decompress(const char* source, void* destination, qlz_state_decompress* state)
{
    if (source == nullptr || qlz_size_header(source) == 0)
        return 0;
    return qlz_decompress_bounded(source, qlz_size_compressed(source), destination,
                                  qlz_size_decompressed(source), state);
}

// Today's coder, kept for one side-by-side run against the new one; removed after it.
// Level-1 block codec. Blocks carry no match offsets: both sides keep a 4096-bucket table of
// positions keyed by a hash of three bytes, so the decoder must enter exactly the positions the
// compressor could have used (every token start, never a match interior).
#include "quicklz/quicklz.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace baseline
{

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

// Hash of the three low bytes of v; the fourth byte only reaches bits the mask clears.
inline uint32_t hash3(uint32_t v)
{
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

// Index of the first differing byte of two 8-byte loads whose XOR is diff (not 0).
inline size_t firstDifference(uint64_t diff)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return static_cast<size_t>(__builtin_clzll(diff) >> 3);
#else
    return static_cast<size_t>(__builtin_ctzll(diff) >> 3);
#endif
}

// Number of equal bytes at a and b, from `known` on, at most `limit`.
inline size_t commonLength(const unsigned char* a, const unsigned char* b, size_t known, size_t limit)
{
    size_t len = known;
    while (len + 8 <= limit)
    {
        const uint64_t diff = load64(a + len) ^ load64(b + len);
        if (diff != 0)
            return len + firstDifference(diff);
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

// A bucket holds the position in its low 32 bits and the three bytes there in its top 24, so one
// load and one compare tell whether the bytes at the current position match.
constexpr unsigned kKeyShift = 40;

inline uint64_t keyOf(uint32_t fetch)
{
    return static_cast<uint64_t>(fetch) << kKeyShift; // the fourth byte falls off the top
}

inline bool sameBytes(uint64_t entry, uint64_t key)
{
    return (entry ^ key) < (uint64_t(1) << kKeyShift);
}

// An empty bucket h holds bytes whose hash is h ^ 1, which no position hashing to h can match.
inline uint64_t emptyBucket(uint32_t h)
{
    return keyOf(h ^ 1);
}

// Length of the match at i against o (the first three bytes are equal). Bytes 3..10 are inside
// the input since i <= n - 11; up to n - 14 the length limit is above their 10 as well.
inline size_t matchLength(const unsigned char* in, size_t o, size_t i, size_t size)
{
    const uint64_t diff = load64(in + o + 3) ^ load64(in + i + 3);
    if (__builtin_expect(diff != 0 && i + 14 <= size, 1))
        return 3 + firstDifference(diff);
    size_t limit = size - kMatchEndMargin - i;
    if (limit > kMaxMatch)
        limit = kMaxMatch;
    const size_t len = diff != 0 ? 3 + firstDifference(diff) : commonLength(in + o, in + i, 11, limit);
    return len < limit ? len : limit;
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
        uint64_t* const table = state->bucket;
        for (uint32_t h = 0; h < kBuckets; ++h)
            table[h] = emptyBucket(h);
        const size_t last = size - kTailLength;
        const size_t half = size / 2;

        // Closes a full control word before the token at position next; false when the block
        // is not worth compressing.
        auto nextWord = [&](size_t next)
        {
            if (next > half && static_cast<size_t>(dst - body) > next - next / 32)
                return false;
            store32(cwordAt, cword | kSentinel);
            cwordAt = dst;
            dst += 4;
            cword = 0;
            tokens = 0;
            return true;
        };
        // A fixed 32-byte copy is cheaper where both buffers allow it; the excess is overwritten.
        // The output test only guards: up to n / 2 the body holds at most 35/31 of the input, past
        // it the give-up test keeps each closed word's body below its input, so the main part stays
        // far below the n + 400 bytes of the destination.
        const unsigned char* const copyFrom32 = in + size - 32;
        unsigned char* const copyTo32 = out + size + 400 - 32;
        auto copyLiterals = [&](const unsigned char* from, size_t count)
        {
            if (__builtin_expect(from <= copyFrom32 && dst <= copyTo32, 1))
                std::memcpy(dst, from, 32);
            else
                std::memcpy(dst, from, count);
            dst += count;
        };

        // The 64-bit form of the format keeps position 0 for "empty", so position 0 is never a
        // match source: it is not entered.
        *dst++ = in[0];
        tokens = 1;
        i = 1;
        // At the top: i <= last, the current word has room for a token, and the scan starts at the
        // end of the last match (or at 1, where runContinues cannot hold anyway).
        for (;;)
        {
            // Scan for the next match; the literals on the way are copied afterwards.
            const size_t start = i;
            uint64_t entry;
            uint32_t h;
            // Enters position p and tells whether a match starts there.
            auto probe = [&](size_t p) __attribute__((always_inline))
            {
                const uint32_t fetch = load32(in + p);
                const size_t bucket = hash3(fetch);
                const uint64_t fresh = keyOf(fetch) | p;
                entry = table[bucket];
                table[bucket] = fresh;
                h = static_cast<uint32_t>(bucket);
                // Positions stay below 2^32, so only the bytes can differ at or above bit 40.
                return sameBytes(entry, fresh) && (p - static_cast<uint32_t>(entry) >= 3 ||
                                                   runContinues(in, p, static_cast<uint32_t>(entry), start));
            };
            bool found = false;
            // Two positions per round while both are inside the main part.
            while (i + 1 <= last)
            {
                if (__builtin_expect(probe(i), 0))
                {
                    found = true;
                    break;
                }
                if (__builtin_expect(probe(i + 1), 0))
                {
                    found = true;
                    ++i;
                    break;
                }
                i += 2;
            }
            if (!found && i <= last)
            {
                found = probe(i);
                if (!found)
                    ++i;
            }

            size_t literals = i - start;
            if (__builtin_expect(tokens + literals < kTokensPerWord, 1))
            {
                // The literals and the match (if any) fit into the current word.
                copyLiterals(in + start, literals);
                tokens += static_cast<unsigned>(literals);
            }
            else
            {
                // A word at a time; a full word is closed only when another token follows in this
                // loop, the tail opens the words after it.
                const unsigned char* from = in + start;
                while (literals != 0)
                {
                    const size_t take = std::min<size_t>(literals, kTokensPerWord - tokens);
                    copyLiterals(from, take);
                    from += take;
                    tokens += static_cast<unsigned>(take);
                    literals -= take;
                    if (tokens == kTokensPerWord && (literals != 0 || found) && !nextWord(i - literals))
                        return storeVerbatim(in, out, size);
                }
            }
            if (!found)
                break;

            // The token takes 2 bytes up to length 17, else 3. The 4-byte store is inside the
            // destination: see the output bound at copyLiterals.
            const size_t len = matchLength(in, static_cast<uint32_t>(entry), i, size);
            const uint32_t w = h << 4;
            store32(dst,
                    len <= 17 ? w | static_cast<uint32_t>(len - 2) : w | static_cast<uint32_t>(len << 16));
            dst += len <= 17 ? 2 : 3;
            cword |= 1u << tokens;
            ++tokens;
            i += len;
            if (i > last)
                break;
            if (tokens == kTokensPerWord && !nextWord(i))
                return storeVerbatim(in, out, size);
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
    const size_t header = baseline::qlz_size_header(source);
    if (header == 0 || sourceSize < header)
        return 0;
    const size_t total = baseline::qlz_size_compressed(source);
    const size_t n = baseline::qlz_size_decompressed(source);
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
    if (source == nullptr)
        return 0;
    const size_t header = baseline::qlz_size_header(source);
    // The block vouches only for its own total: a total inside the header ends the read there.
    if (header == 0 || baseline::qlz_size_compressed(source) < header)
        return 0;
    return baseline::qlz_decompress_bounded(source, baseline::qlz_size_compressed(source), destination,
                                            baseline::qlz_size_decompressed(source), state);
}

} // namespace baseline

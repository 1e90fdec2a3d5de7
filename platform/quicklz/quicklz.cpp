// Level-1 block codec. Blocks carry no match offsets: both sides keep a 4096-bucket table of
// positions keyed by a hash of three bytes, so the decoder must enter exactly the positions the
// compressor could have used (every token start, never a match interior).
#include "quicklz/quicklz.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
inline size_t hash3(uint32_t v)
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
#if defined(__SSE2__)
    while (len + 16 <= limit)
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + len));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + len));
        const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
        if (equal != 0xFFFF)
            return len + static_cast<size_t>(__builtin_ctz(~equal));
        len += 16;
    }
#endif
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

// A bucket holds the four bytes at its position beside the position: their XOR with the
// current position's bytes shows at once whether the first three bytes match and whether the
// fourth does too, so the common match of length 3 needs no load at its source. Bytes and
// positions are two arrays: side by side in one, the compiler joins their two stores through a
// vector register, which costs more than the store it saves.
constexpr uint32_t kThreeBytes = 0xFFFFFF;
constexpr uint32_t kFourthByte = 0xFF000000u;

// What a bucket held: the XOR of its bytes with the current position's, and its position.
struct probeResult
{
    uint32_t differs, position;
};

// Enters position i, whose four bytes are fetch, into its bucket h; returns what it held.
inline probeResult enterPosition(qlz_state_compress* table, size_t h, uint32_t fetch, size_t i)
{
    const probeResult held{table->bytes[h] ^ fetch, table->position[h]};
    table->bytes[h] = fetch;
    table->position[h] = static_cast<uint32_t>(i);
    return held;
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

// Position i + len of a match of 4 to 11 bytes, reached by a branch on len rather than by adding
// its value: the next position's loads then need not wait for the loads that measured the match,
// and on point frames, whose matches come in a few regular lengths, the branch is mostly
// predicted. The commonest lengths of point frames come first; compares cost less than a jump
// table. Rarer lengths are added as they are.
inline size_t afterShortMatch(size_t i, size_t len)
{
    // The empty asm keeps the compiler from folding a known step back into len.
    const auto fixed = [](size_t step)
    {
        __asm__("" : "+r"(step));
        return step;
    };
    size_t step;
    if (len == 9)
        step = fixed(9);
    else if (len == 8)
        step = fixed(8);
    else if (len == 4)
        step = fixed(4);
    else if (len == 5)
        step = fixed(5);
    else
        step = len;
    return i + step;
}

// From a position this far before the end of the main part, a whole control word of tokens
// (each at most the longest match) and the longest match after it stay inside the main part.
constexpr size_t kWordReach = (kTokensPerWord + 1) * kMaxMatch;

// The compressor's token writer. The control word being filled holds a marker bit and, above
// it, one flag per token, newest at the top: it starts as the marker at bit 31 and each token
// shifts it right, so the marker reaches bit 0 when the word holds its 31 tokens.
class Encoder
{
  public:
    Encoder(const unsigned char* in, size_t size, unsigned char* body)
        : in_(in), size_(size), body_(body), cwordAt_(body), dst_(body + 4)
    {
    }

    // Tokens up to the tail (size >= kTailLength); false when the block is not worth compressing.
    bool mainPart(qlz_state_compress* table);
    // The tail's literals, the last control word and the padding; returns the body length.
    size_t finish();

  private:
    bool wordFull() const { return (cword_ & 1) != 0; }
    void openWord()
    {
        store32(cwordAt_, (cword_ >> 1) | kSentinel);
        cwordAt_ = dst_;
        dst_ += 4;
        cword_ = kSentinel;
    }
    // The tokens of the current word from i_, at least kWordReach before the end of the main part.
    void fillWord(qlz_state_compress* table);
    // One token at i_, anywhere in the main part.
    void token(qlz_state_compress* table);

    const unsigned char* const in_;
    const size_t size_;
    unsigned char* const body_;
    unsigned char* cwordAt_;
    unsigned char* dst_;
    uint32_t cword_ = kSentinel;
    size_t i_ = 0;
    size_t runFrom_ = 1; // end of the last match: literals since then may start a run match
};

// A match token takes 2 bytes up to length 17, else 3. Its 4-byte store stays inside the
// destination: the body holds at most 35/31 of the input up to n / 2, and past it the give-up
// test keeps each closed word's body below its input.
inline unsigned char* putMatch(unsigned char* dst, size_t h, size_t len)
{
    const uint32_t w = static_cast<uint32_t>(h << 4);
    store32(dst, len <= 17 ? w | static_cast<uint32_t>(len - 2) : w | static_cast<uint32_t>(len << 16));
    return dst + (len <= 17 ? 2 : 3);
}

// Written for the branch predictor and the compiler's registers: the state lives in locals, a
// run of literals is a loop of its own, the probe after a match skips the test for a source
// one or two back, which only a literal can leave, and the end of the last match is noted only
// where a run of literals starts.
void Encoder::fillWord(qlz_state_compress* table)
{
    const unsigned char* const in = in_;
    size_t i = i_;
    unsigned char* dst = dst_;
    uint32_t cword = cword_;
    size_t runFrom = runFrom_;
    uint32_t fetch;
    size_t h;
    probeResult held;
    size_t len;
#define DC_QLZ_PROBE()                                                                                       \
    fetch = load32(in + i);                                                                                  \
    h = hash3(fetch);                                                                                        \
    held = enterPosition(table, h, fetch, i)

    DC_QLZ_PROBE();
    if (held.differs & kThreeBytes)
        goto literals;
    if (i - held.position < 3)
        goto closeMatch;
    for (;;)
    {
        // The first three bytes match those at least 3 back.
        if (held.differs & kFourthByte)
        {
            dst = putMatch(dst, h, 3);
            i += 3;
        }
        else
        {
            // Bytes 4..11 are inside the input and the length limit is 255 here.
            const size_t o = held.position;
            const uint64_t diff = load64(in + o + 4) ^ load64(in + i + 4);
            if (__builtin_expect(diff == 0, 0))
            {
                len = commonLength(in + o, in + i, 12, kMaxMatch);
                dst = putMatch(dst, h, len);
                i += len;
            }
            else
            {
                len = 4 + firstDifference(diff);
                store32(dst, static_cast<uint32_t>(h << 4 | (len - 2)));
                dst += 2;
                i = afterShortMatch(i, len);
            }
        }
    matched:
        cword = (cword >> 1) | kSentinel;
        if (cword & 1)
        {
            runFrom = i;
            break;
        }
        DC_QLZ_PROBE();
        if (!(held.differs & kThreeBytes))
            continue;
        runFrom = i;
    literals:
        do
        {
            *dst++ = static_cast<unsigned char>(fetch);
            cword >>= 1;
            ++i;
            if (cword & 1)
                goto done;
            DC_QLZ_PROBE();
        } while (held.differs & kThreeBytes);
        if (__builtin_expect(i - held.position >= 3, 1))
            continue;
    closeMatch:
        // Only a run of one byte value may match so close.
        if (!runContinues(in, i, held.position, runFrom))
            goto literals;
        len = matchLength(in, held.position, i, size_);
        dst = putMatch(dst, h, len);
        i += len;
        goto matched;
    }
#undef DC_QLZ_PROBE
done:
    i_ = i;
    dst_ = dst;
    cword_ = cword;
    runFrom_ = runFrom;
}

void Encoder::token(qlz_state_compress* table)
{
    const size_t i = i_;
    const uint32_t fetch = load32(in_ + i);
    const size_t h = hash3(fetch);
    const probeResult held = enterPosition(table, h, fetch, i);
    const size_t o = held.position;
    if ((held.differs & kThreeBytes) || (i - o < 3 && !runContinues(in_, i, o, runFrom_)))
    {
        *dst_++ = static_cast<unsigned char>(fetch);
        cword_ >>= 1;
        i_ = i + 1;
        return;
    }
    const size_t len = (held.differs & kFourthByte) ? 3 : matchLength(in_, o, i, size_);
    dst_ = putMatch(dst_, h, len);
    cword_ = (cword_ >> 1) | kSentinel;
    i_ = runFrom_ = i + len;
}

bool Encoder::mainPart(qlz_state_compress* table)
{
    // An empty bucket h holds bytes whose hash is h ^ 1, which no position hashing to h can
    // match.
    for (uint32_t h = 0; h < kBuckets; ++h)
    {
        table->bytes[h] = h ^ 1;
        table->position[h] = 0;
    }
    const size_t last = size_ - kTailLength;
    const size_t half = size_ / 2;
    // The 64-bit form of the format keeps position 0 for "empty", so position 0 is never a
    // match source: it is not entered.
    *dst_++ = in_[0];
    cword_ >>= 1;
    i_ = 1;
    while (i_ <= last)
    {
        if (wordFull())
        {
            // Another token follows: close the word unless the block grows too much.
            if (i_ > half && static_cast<size_t>(dst_ - body_) > i_ - i_ / 32)
                return false;
            openWord();
        }
        if (i_ + kWordReach <= last)
            fillWord(table);
        else
            token(table);
    }
    return true;
}

size_t Encoder::finish()
{
    // The rest are literals; a full word is closed when another token follows.
    for (size_t i = i_; i < size_; ++i)
    {
        if (wordFull())
            openWord();
        *dst_++ = in_[i];
        cword_ >>= 1;
    }
    // The flags down to bit 0, the marker shifted out.
    store32(cwordAt_, (cword_ >> (__builtin_ctz(cword_) + 1)) | kSentinel);
    size_t bodyLength = static_cast<size_t>(dst_ - body_);
    if (bodyLength < kMinBody)
    {
        std::memset(dst_, 0, kMinBody - bodyLength);
        bodyLength = kMinBody;
    }
    return bodyLength;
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
    Encoder encoder(in, size, body);
    if (size >= kTailLength && !encoder.mainPart(state))
        return storeVerbatim(in, out, size);
    const size_t bodyLength = encoder.finish();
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
    if (source == nullptr)
        return 0;
    const size_t header = qlz_size_header(source);
    // The block vouches only for its own total: a total inside the header ends the read there.
    if (header == 0 || qlz_size_compressed(source) < header)
        return 0;
    return qlz_decompress_bounded(source, qlz_size_compressed(source), destination,
                                  qlz_size_decompressed(source), state);
}

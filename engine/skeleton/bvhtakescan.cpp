/*
 * Reads a take's text the way its finish sees it. takeLines splits pieces of any size into lines;
 * takeScanner gathers the header, gets the channel count from its CHANNELS lines, then counts each
 * motion line that follows, up to the first that is not one. Invalid numbers are replaced before
 * any check, so "nan" counts as a number and the sizes match what FinalTakeLine writes. wholeBytes
 * follows the take's own bytes, while finalBytes follows the final file's.
 */
#include "skeleton/bvhtakescan.h"

#include <cstdlib>
#include <cstring>

#include "skeleton/bvhformat.h"

namespace
{
// The header lines that the check of a header looks at (from 0).
constexpr int kMotionLine = BVH_HEADER_LINES - 3;
constexpr int kFramesLine = BVH_HEADER_LINES - 2;
constexpr int kFrameTimeLine = BVH_HEADER_LINES - 1;

// Plain text replacement of every occurrence.
void ReplaceAll(std::string& text, const char* from, const char* to)
{
    // The search resumes after the inserted text, so a replacement is never scanned again: "nan
    // nan" becomes "0.0 0.0" in two steps.
    const size_t fromSize = std::strlen(from), toSize = std::strlen(to);
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + toSize))
        text.replace(at, fromSize, to);
}

// The invalid numbers a take may hold, as the final file writes them.
void ReplaceInvalidNumbers(std::string& line)
{
    ReplaceAll(line, "nan", "0.0");
    ReplaceAll(line, "1.#QO", "0.0");
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A number as the C library writes one: a sign, digits with a point, an exponent; or inf.
bool IsNumber(const char* p, const char* end)
{
    // Accepts "-1.5e+03", ".5" and "5."; rejects ".", "1e" and "e5". "nan" has already been
    // replaced by the scanner before any line is checked.
    if (p != end && (*p == '-' || *p == '+'))
        ++p;
    if (end - p == 3 && std::strncmp(p, "inf", 3) == 0)
        return true;
    const char* digits = p;
    while (p != end && IsDigit(*p))
        ++p;
    bool any = p != digits;
    if (p != end && *p == '.')
    {
        const char* fraction = ++p;
        while (p != end && IsDigit(*p))
            ++p;
        any = any || p != fraction;
    }
    if (!any)
        return false;
    if (p != end && (*p == 'e' || *p == 'E'))
    {
        if (++p != end && (*p == '-' || *p == '+'))
            ++p;
        const char* exponent = p;
        while (p != end && IsDigit(*p))
            ++p;
        if (p == exponent)
            return false;
    }
    return p == end;
}

// Whether line holds exactly channels numbers, each followed by white space or the line's end.
bool IsMotionLine(const std::string& line, int channels)
{
    int values = 0;
    const char* p = line.data();
    const char* const end = p + line.size();
    // Values are runs between spaces or tabs, and counting stops at the first extra one. An empty
    // line has no values, so it fails for any channel count above zero.
    while (p != end)
    {
        if (*p == ' ' || *p == '\t')
        {
            ++p;
            continue;
        }
        const char* value = p;
        while (p != end && *p != ' ' && *p != '\t')
            ++p;
        if (++values > channels || !IsNumber(value, p))
            return false;
    }
    return values == channels;
}

// The channels a header's CHANNELS lines give, or -1 when lines are no whole header of a take.
int HeaderChannels(const std::vector<std::string>& lines)
{
    // Needs exactly BVH_HEADER_LINES lines, with the placeholder still standing where the count
    // goes. Each "CHANNELS " line adds the number after it: "CHANNELS 6 Xposition ..." adds 6, and
    // text atoi cannot read adds 0.
    if (lines.size() != size_t(BVH_HEADER_LINES) || lines[0] != "HIERARCHY" ||
        lines[kMotionLine] != "MOTION" || lines[kFramesLine] != BVHFramesPlaceholder ||
        lines[kFrameTimeLine].rfind("Frame Time:", 0) != 0)
        return -1;
    int channels = 0;
    for (const std::string& line : lines)
    {
        const size_t at = line.find("CHANNELS ");
        if (at != std::string::npos)
            channels += std::atoi(line.c_str() + at + 9);
    }
    return channels > 0 ? channels : -1;
}

std::string FramesLine(size_t frames)
{
    return "Frames:\t" + std::to_string(frames);
}
} // namespace

bool takeLines::Feed(std::string_view piece, const std::function<bool(const std::string&)>& line)
{
    while (!ended && !piece.empty())
    {
        const size_t end = piece.find('\n');
        partial.append(piece.substr(0, end));
        // Checked once this piece's part is added, so a line split over many pieces is caught as
        // soon as it passes kLongestLine; the held text is freed and every later piece is ignored.
        if (partial.size() > kLongestLine)
        {
            ended = true;
            partial = std::string();
            break;
        }
        if (end == std::string_view::npos)
            break;
        piece.remove_prefix(end + 1);
        // Counted before the carriage return is dropped, so bytes matches the take's own text.
        bytes += partial.size() + 1;
        if (!partial.empty() && partial.back() == '\r')
            partial.pop_back();
        const bool more = line(partial);
        partial.clear();
        if (!more)
            return false;
    }
    return true;
}

void takeScanner::Feed(std::string_view piece)
{
    // Counts every byte fed, even after the scan has ended, so the cut covers all that follows the
    // whole frames.
    textBytes += piece.size();
    if (!ended)
        ended = !lines.Feed(piece, [this](const std::string& line) { return Line(line); });
}

bool takeScanner::Line(std::string line)
{
    ReplaceInvalidNumbers(line);
    if (channels == 0)
    {
        header.push_back(std::move(line));
        if (header.size() < size_t(BVH_HEADER_LINES))
            return true;
        // Once the header is whole, its lines are dropped and only their final sizes kept. The
        // frames line is left out, because its text depends on the final count.
        channels = HeaderChannels(header);
        for (size_t i = 0; i < header.size(); ++i)
            finalBytesButCount += int(i) == kFramesLine ? 0 : header[i].size() + 1;
        header = {};
        wholeBytes = lines.Bytes();
        return channels > 0;
    }
    // The first line that is not a whole frame ends the take, and wholeBytes stays at the last
    // whole frame.
    if (!IsMotionLine(line, channels))
        return false;
    ++frames;
    wholeBytes = lines.Bytes();
    finalBytesButCount += line.size() + 1;
    return true;
}

takeScan takeScanner::Result() const
{
    takeScan scan;
    if (channels <= 0)
        return scan;
    scan.channels = channels;
    scan.frames = frames;
    scan.wholeBytes = wholeBytes;
    scan.cutBytes = textBytes - wholeBytes;
    // The count line is added last: with 120 frames, "Frames:\t120" is 11 bytes, plus its line
    // feed makes 12.
    scan.finalBytes = finalBytesButCount + FramesLine(frames).size() + 1;
    return scan;
}

takeScan ScanTakeText(std::string_view text)
{
    takeScanner scanner;
    scanner.Feed(text);
    return scanner.Result();
}

std::string FinalTakeLine(std::string line, size_t index, size_t frames)
{
    if (index == size_t(kFramesLine))
        line = FramesLine(frames);
    else
        ReplaceInvalidNumbers(line);
    return line + '\n';
}

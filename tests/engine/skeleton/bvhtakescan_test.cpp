// The text of a take as its finish reads it: only whole motion lines count, up to the first that
// is not one, whatever pieces the text comes in; the final file's lines follow from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/skeletondata.h"
#include "skeleton/bvhformat.h"
#include "skeleton/bvhtakescan.h"

namespace
{
std::string Header()
{
    return BVHHeaderText(InitialSkeletonData(), 0, false);
}

// A motion line of the header's 57 channels, the last value given, with its line feed.
std::string Line(const std::string& last = "0.500000")
{
    std::string line;
    for (int i = 0; i < 56; ++i)
        line += std::to_string(i) + ".250000 ";
    return line + last + " \n";
}

std::string Lines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += Line();
    return text;
}

std::string WithCRLF(const std::string& text)
{
    std::string crlf;
    for (const char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The final file of a take, made with takeLines and FinalTakeLine as a finish makes it.
std::string FinalText(const std::string& take, const takeScan& scan)
{
    std::string text;
    size_t index = 0;
    takeLines lines;
    lines.Feed(take,
               [&](const std::string& line)
               {
                   text += FinalTakeLine(line, index, scan.frames);
                   return ++index < size_t(BVH_HEADER_LINES) + scan.frames;
               });
    return text;
}
} // namespace

// Every case is fed whole, a byte at a time and in pieces that end anywhere (a carriage return
// apart from its line feed among them): the scan is the same.
TEST(TakeScan, OnlyWholeFramesUpToTheFirstLineThatIsNoFrameCount)
{
    const std::string header = Header();
    const std::string counted = Replaced(header, "Frames:\t1\n", "Frames:\t7\n");
    const std::string line = Line();
    const std::string final3 = Replaced(header, "Frames:\t1\n", "Frames:\t3\n") + Lines(3);
    const struct
    {
        const char* what;
        std::string take;
        int frames; // -1: no take
        size_t cut;
        std::string final; // "" to leave unchecked
    } cases[] = {
        {"nothing", "", -1, 0, ""},
        {"a header alone", header, 0, 0, Replaced(header, "Frames:\t1\n", "Frames:\t0\n")},
        {"whole frames", header + Lines(3), 3, 0, final3},
        {"cut mid-line", header + Lines(3) + line.substr(0, 20), 3, 20, final3},
        {"carriage returns", WithCRLF(header + Lines(3)), 3, 0, final3},
        {"a carriage return ending the text", header + Lines(3) + "\r", 3, 1, final3},
        {"a power cut's zeros, then frames",
         header + Lines(3) + line.substr(0, 30) + std::string(4096, '\0') + Lines(2), 3,
         30 + 4096 + 2 * line.size(), final3},
        {"a value too many", header + Lines(3) + "1 " + line + Lines(1), 3, 2 + 2 * line.size(), final3},
        {"a value short", header + Lines(3) + line.substr(line.find(' ') + 1), 3,
         line.size() - line.find(' ') - 1, final3},
        {"a tab between values, no space at the end",
         header + Replaced(Line(), " 1.25", "\t1.25").substr(0, line.size() - 2) + "\n", 1, 0, ""},
        {"values as the C library writes them",
         header + Line("-1e+05") + Line("inf") + Line("-inf") + Line("+.5") + Line("7."), 5, 0, ""},
        {"invalid numbers count, as the final file has them",
         header + Line("nan") + Line("-nan") + Line("1.#QO"), 3, 0,
         Replaced(header, "Frames:\t1\n", "Frames:\t3\n") + Line("0.0") + Line("-0.0") + Line("0.0")},
        {"no number", header + Lines(1) + Line("1.2.3"), 1, line.size() - 3, ""},
        {"an exponent without digits", header + Lines(1) + Line("1e"), 1, line.size() - 6, ""},
        {"a sign alone", header + Line("-"), 0, line.size() - 7, ""},
        {"half a header", header.substr(0, 700), -1, 0, ""},
        {"a count written in", counted + Lines(2), -1, 0, ""},
        {"no header of a take", Replaced(header, "MOTION\n", "MOTIONS\n") + Lines(2), -1, 0, ""},
        {"a header without channels", Replaced(header, "CHANNELS", "CHANNEL") + Lines(1), -1, 0, ""},
        {"a line longer than any take's",
         header + Lines(2) + std::string(takeLines::kLongestLine + 1, '1') + "\n" + Lines(2), 2,
         takeLines::kLongestLine + 2 + 2 * line.size(), ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const takeScan whole = ScanTakeText(c.take);
        EXPECT_EQ(whole.channels, c.frames < 0 ? -1 : 57);
        EXPECT_EQ(whole.frames, size_t(std::max(c.frames, 0)));
        EXPECT_EQ(whole.cutBytes, c.cut);
        for (const size_t size : {size_t(1), size_t(2), size_t(7), size_t(1000), size_t(65536)})
        {
            takeScanner pieces;
            for (size_t at = 0; at < c.take.size(); at += size)
                pieces.Feed(std::string_view(c.take).substr(at, size));
            const takeScan scan = pieces.Result();
            EXPECT_EQ(scan.channels, whole.channels) << size;
            EXPECT_EQ(scan.frames, whole.frames) << size;
            EXPECT_EQ(scan.wholeBytes, whole.wholeBytes) << size;
            EXPECT_EQ(scan.cutBytes, whole.cutBytes) << size;
            EXPECT_EQ(scan.finalBytes, whole.finalBytes) << size;
        }
        if (c.frames < 0)
            continue;
        EXPECT_EQ(whole.wholeBytes, c.take.size() - c.cut);
        const std::string final = FinalText(c.take, whole);
        EXPECT_EQ(whole.finalBytes, final.size());
        if (!c.final.empty())
        {
            EXPECT_EQ(final, c.final);
        }
    }
}

// A line is handed out once its line feed comes, without it and without a carriage return
// before it; once the caller has what it wants nothing more is looked at.
TEST(TakeScan, LinesComeWholeAndStopWhenAskedTo)
{
    takeLines lines;
    std::vector<std::string> seen;
    const auto keep = [&](const std::string& line)
    {
        seen.push_back(line);
        return line != "stop";
    };
    EXPECT_TRUE(lines.Feed("a\r", keep));
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(lines.Feed("\n\nb\rc\nhalf", keep));
    EXPECT_TRUE(lines.Feed(" of it\nst", keep));
    EXPECT_FALSE(lines.Feed("op\nnot looked at\n", keep));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "", "b\rc", "half of it", "stop"}));
    EXPECT_EQ(lines.Bytes(), std::string("a\r\n\nb\rc\nhalf of it\nstop\n").size());
}

// The text of a BVH take as its finish reads it, apart from any file. Lines end at a line feed
// (a carriage return before it is no part of the line); bytes after the last line feed are no
// line. A take is its whole header, the frame count not written in yet, then every motion line
// (exactly the header's channels, all numbers) up to the first line that is not one: its whole
// frames. What follows them is the cut, which the final file leaves out. Pure, any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The lines of a text that comes in pieces of any size.
class takeLines
{
  public:
    // Calls line with each line the piece completes, without its line end, until line returns
    // false (the rest of the piece is not looked at): false then. A line longer than any a take
    // has is where the text's lines end; nothing of it is held.
    bool Feed(std::string_view piece, const std::function<bool(const std::string&)>& line);
    // The bytes of the lines handed out, line ends included.
    size_t Bytes() const { return bytes; }

    static constexpr size_t kLongestLine = 1 << 20;

  private:
    std::string partial;
    size_t bytes = 0;
    bool ended = false;
};

// What the text of a take holds.
struct takeScan
{
    int channels = -1;     // -1: no whole header, no take (and nothing below counts)
    size_t frames = 0;     // whole frames
    size_t wholeBytes = 0; // the header and the whole frames, as the take holds them
    size_t cutBytes = 0;   // the bytes after them
    size_t finalBytes = 0; // the length of the final file
};

class takeScanner
{
  public:
    void Feed(std::string_view piece);
    // Of the text fed so far.
    takeScan Result() const;

  private:
    // Whether the line belongs to the take (and the lines after it may).
    bool Line(std::string line);

    takeLines lines;
    std::vector<std::string> header; // until it is whole
    int channels = 0;                // once it is, -1 for no header of a take
    size_t frames = 0;
    size_t wholeBytes = 0;
    size_t textBytes = 0;
    size_t finalBytesButCount = 0;
    bool ended = false;
};

// The scan of a whole text.
takeScan ScanTakeText(std::string_view text);

// The line of the final file that the take's line number index (from 0) becomes, with its line
// feed: the invalid numbers replaced ("nan" and "1.#QO" by "0.0"), the frame count written in.
std::string FinalTakeLine(std::string line, size_t index, size_t frames);

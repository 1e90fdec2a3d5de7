// A strict reader of BVH text for the tests: one root, balanced blocks, every joint with one
// OFFSET and one CHANNELS line, End Sites with an OFFSET only, "Frames:" and "Frame Time:" exactly,
// and every motion line holding exactly as many numbers as there are channels. Also the forward
// kinematics an importer runs on it.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

// One node per ROOT, JOINT or End Site, stored in file order. parent indexes into the same vector,
// with -1 for the root. An End Site is named after its parent plus "_end" and never gets channels.
struct bvhNode
{
    std::string name;
    int parent = -1;
    bool endSite = false;
    dvec offset;
    std::vector<std::string> channels;
    int firstChannel = 0; // index of its first value in a motion line
};

struct bvhFile
{
    // Parents always come before their children, which ForwardKinematics relies on.
    std::vector<bvhNode> nodes;
    // The sum of all CHANNELS counts, which is the width every motion line must have.
    int channelCount = 0;
    int frames = 0;
    double frameTime = 0;
    std::vector<std::vector<double>> motion;
};

// Splits on any run of whitespace, so spaces and tabs are treated alike and blank lines give no
// words.
inline std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string s;
    while (in >> s)
        w.push_back(s);
    return w;
}

// Parses numbers strictly: the whole word must be a number.
inline bool StrictNumber(const std::string& word, double& value)
{
    std::istringstream in(word);
    // The classic locale fixes '.' as the decimal point whatever the global locale is.
    in.imbue(std::locale::classic());
    in >> value;
    // The read must succeed and consume the whole word. "1/2" stops at '/' and is rejected, and so
    // is an empty word.
    return !in.fail() && in.peek() == std::char_traits<char>::eof();
}

// Returns an empty string on success, else what was wrong.
inline std::string ParseBVH(const std::string& text, bvhFile& out)
{
    std::vector<std::string> lines;
    {
        std::istringstream in(text);
        std::string l;
        while (std::getline(in, l))
        {
            // Lines ending in "\r" are rejected, so a file with CRLF endings never parses.
            if (!l.empty() && l.back() == '\r')
                return "carriage return in a line";
            lines.push_back(l);
        }
    }
    size_t i = 0;
    // Captures i by reference, so every message names the 1-based line being parsed when it fails.
    auto fail = [&](const std::string& what) { return "line " + std::to_string(i + 1) + ": " + what; };
    if (lines.empty() || lines[0] != "HIERARCHY")
        return "no HIERARCHY";
    i = 1;
    std::vector<int> stack;
    bool rootSeen = false;
    int pending = -1; // node whose "{" is expected
    for (; i < lines.size(); ++i)
    {
        const std::vector<std::string> w = Words(lines[i]);
        if (w.empty())
            return fail("empty line in hierarchy");
        if (w[0] == "MOTION")
            break;
        if (w[0] == "ROOT" || w[0] == "JOINT")
        {
            // ROOT is allowed only at top level and JOINT only inside an open block. A second ROOT
            // is refused, and either keyword must be followed by exactly one name.
            if ((w[0] == "ROOT") != stack.empty() || (w[0] == "ROOT" && rootSeen) || w.size() != 2)
                return fail("misplaced " + w[0]);
            if (!stack.empty() && out.nodes[stack.back()].endSite)
                return fail("joint inside an End Site");
            rootSeen = true;
            bvhNode n;
            n.name = w[1];
            n.parent = stack.empty() ? -1 : stack.back();
            out.nodes.push_back(n);
            // The new node opens only when its "{" arrives; the check at the end rejects one that
            // never does.
            pending = static_cast<int>(out.nodes.size()) - 1;
        }
        else if (w[0] == "End" && w.size() == 2 && w[1] == "Site")
        {
            if (stack.empty())
                return fail("End Site outside a joint");
            bvhNode n;
            n.name = out.nodes[stack.back()].name + "_end";
            n.parent = stack.back();
            n.endSite = true;
            out.nodes.push_back(n);
            pending = static_cast<int>(out.nodes.size()) - 1;
        }
        else if (w[0] == "{" && w.size() == 1)
        {
            if (pending < 0)
                return fail("stray {");
            // Until the matching "}", OFFSET and CHANNELS lines apply to this node.
            stack.push_back(pending);
            pending = -1;
        }
        else if (w[0] == "}" && w.size() == 1)
        {
            if (stack.empty())
                return fail("stray }");
            stack.pop_back();
        }
        else if (w[0] == "OFFSET")
        {
            // The values go to the node whose block is open, and exactly three numbers must follow
            // the keyword.
            if (stack.empty() || w.size() != 4)
                return fail("bad OFFSET");
            bvhNode& n = out.nodes[stack.back()];
            if (!StrictNumber(w[1], n.offset.x) || !StrictNumber(w[2], n.offset.y) ||
                !StrictNumber(w[3], n.offset.z))
                return fail("OFFSET value not a number");
        }
        else if (w[0] == "CHANNELS")
        {
            if (stack.empty() || out.nodes[stack.back()].endSite || w.size() < 2)
                return fail("bad CHANNELS");
            bvhNode& n = out.nodes[stack.back()];
            const int count = std::atoi(w[1].c_str());
            // The declared count must equal the names given: "CHANNELS 3 Xposition Yposition"
            // fails with 3 against 2. A second CHANNELS line on the same node is also refused.
            if (!n.channels.empty() || count != static_cast<int>(w.size()) - 2)
                return fail("channel count does not match");
            static const char* known[] = {"Xposition", "Yposition", "Zposition",
                                          "Xrotation", "Yrotation", "Zrotation"};
            for (size_t c = 2; c < w.size(); ++c)
            {
                bool ok = false;
                for (const char* k : known)
                    ok = ok || w[c] == k;
                if (!ok)
                    return fail("unknown channel " + w[c]);
                n.channels.push_back(w[c]);
            }
            // Channels are numbered in the order their CHANNELS lines appear. With a six-channel
            // root, the next joint's values start at index 6 of each motion line.
            n.firstChannel = out.channelCount;
            out.channelCount += count;
        }
        else
            return fail("unexpected '" + lines[i] + "'");
    }
    // Reached at MOTION or at the end of the text. Every block must be closed, no node may still
    // wait for its "{", and there must be a root.
    if (!stack.empty() || pending >= 0 || !rootSeen)
        return "unbalanced hierarchy";
    for (const bvhNode& n : out.nodes)
        if (!n.endSite && n.channels.empty())
            return "joint " + n.name + " without channels";
    // The loop ran out of lines without breaking at MOTION.
    if (i >= lines.size())
        return "no MOTION";
    ++i;
    // The prefix is exactly "Frames:" plus one tab, which is eight characters, so substr(8) must
    // hold only the number.
    if (i >= lines.size() || lines[i].rfind("Frames:\t", 0) != 0)
        return fail("no \"Frames:\\t\"");
    double frames = 0;
    if (!StrictNumber(lines[i].substr(8), frames))
        return fail("bad frame count");
    out.frames = static_cast<int>(frames);
    ++i;
    // "Frame Time:" plus a tab is twelve characters.
    if (i >= lines.size() || lines[i].rfind("Frame Time:\t", 0) != 0 ||
        !StrictNumber(lines[i].substr(12), out.frameTime))
        return fail("no \"Frame Time:\\t\"");
    for (++i; i < lines.size(); ++i)
    {
        const std::vector<std::string> w = Words(lines[i]);
        // Every line after Frame Time must have exactly channelCount values, so a blank line there
        // is an error.
        if (static_cast<int>(w.size()) != out.channelCount)
            return fail("motion line with " + std::to_string(w.size()) + " values");
        std::vector<double> v(w.size());
        for (size_t k = 0; k < w.size(); ++k)
            if (!StrictNumber(w[k], v[k]))
                return fail("motion value '" + w[k] + "'");
        out.motion.push_back(v);
    }
    // The number of motion lines must match the declared frame count.
    if (static_cast<int>(out.motion.size()) != out.frames)
        return "Frames: says " + std::to_string(out.frames) + ", file has " +
               std::to_string(out.motion.size());
    return std::string();
}

// Global positions of every node in one frame, as an importer computes them: a joint with
// position channels is placed by them, otherwise by its OFFSET; rotations compose in channel
// order. The root is placed at the origin when rootAtOrigin is set.
inline std::vector<dvec> ForwardKinematics(const bvhFile& f, int frame, bool rootAtOrigin)
{
    // Nodes are visited in vector order, so a parent's position and rotation are always computed
    // before its children use them.
    std::vector<dvec> pos(f.nodes.size());
    std::vector<dmat> rot(f.nodes.size());
    // frame must index an existing motion line, because it is not checked.
    const std::vector<double>& v = f.motion[frame];
    for (size_t n = 0; n < f.nodes.size(); ++n)
    {
        const bvhNode& node = f.nodes[n];
        dvec local = node.offset;
        dmat r;
        bool positioned = false;
        dvec channelPos;
        for (size_t c = 0; c < node.channels.size(); ++c)
        {
            const std::string& ch = node.channels[c];
            const double value = v[node.firstChannel + c];
            // The channel name's first letter gives the axis: X maps to 0, Y to 1 and Z to 2.
            const int axis = ch[0] - 'X';
            if (ch.compare(1, 8, "position") == 0)
            {
                positioned = true;
                (axis == 0 ? channelPos.x : axis == 1 ? channelPos.y : channelPos.z) = value;
            }
            else
                r = r * AxisRotation(axis, value);
        }
        if (positioned)
            local = channelPos;
        if (node.parent < 0)
        {
            pos[n] = rootAtOrigin ? dvec{} : local;
            rot[n] = r;
        }
        else
        {
            // The parent's rotation turns the child's local vector before the parent's position is
            // added, and the child's own rotation then composes under its parent's.
            pos[n] = pos[node.parent] + rot[node.parent] * local;
            rot[n] = rot[node.parent] * r;
        }
    }
    return pos;
}

// A linear search that returns the first node with that name, or -1 if there is none; End Sites
// can be found by their "_end" names.
inline int NodeIndex(const bvhFile& f, const std::string& name)
{
    for (size_t n = 0; n < f.nodes.size(); ++n)
        if (f.nodes[n].name == name)
            return static_cast<int>(n);
    return -1;
}

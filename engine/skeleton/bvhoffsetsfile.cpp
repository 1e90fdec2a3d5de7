#include "skeleton/bvhoffsetsfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <QFileInfo>

#include "formats/outputfile.h"
#include "formats/regularfiles.h"
#include "skeleton/numbertext.h"

const QString BVHOffsetsFile = QStringLiteral("user_calibration_BVH_offsets");

namespace
{
// The line order of the file; the keys are the slots' names (SlotByName reads them back).
const int lineSlots[16] = {
    SLOT_WAIST,  SLOT_HIP_L,  SLOT_HIP_R,      SLOT_KNEE_L,     SLOT_KNEE_R,  SLOT_FOOT_L,
    SLOT_FOOT_R, SLOT_TORSO,  SLOT_SHOULDER_L, SLOT_SHOULDER_R, SLOT_ELBOW_L, SLOT_ELBOW_R,
    SLOT_HAND_L, SLOT_HAND_R, SLOT_NECK,       SLOT_HEAD,
};

// Exactly a key: an embedded NUL would end the comparison early.
int SlotOfKey(const std::string& key)
{
    return key.find('\0') == std::string::npos ? SlotByName(key.c_str()) : -1;
}

// The name has no folder: the working folder is part of what a line must say.
std::string WholePath(const QString& fileName)
{
    return formats::FileSystemName(QFileInfo(fileName).absoluteFilePath());
}

void Say(std::string* lines, const std::string& line)
{
    if (lines)
        *lines += line;
    else
        std::fputs(line.c_str(), stdout);
}
} // namespace

void TokenizeLine(const std::string& line, std::vector<std::string>& tokens, const std::string& delimiters)
{
    size_t start = line.find_first_not_of(delimiters);
    while (start != std::string::npos)
    {
        const size_t end = line.find_first_of(delimiters, start);
        tokens.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : line.find_first_not_of(delimiters, end);
    }
}

bool WriteBVHOffsetsFile(const QString& fileName, const skeletonData& data, std::string* lines)
{
    std::string text;
    for (int slot : lineSlots)
    {
        const vec3& o = data.joints[slot].bvhOffset;
        const std::string key = SkeletonSlot(slot).name;
        // Two tabs after the key, one after the two ten-character keys.
        const char* separator = key.size() >= 10 ? "\t" : "\t\t";
        text +=
            key + separator + FixedText(o.x, 6) + "\t" + FixedText(o.y, 6) + "\t" + FixedText(o.z, 6) + "\n";
    }
    formats::ExportConsole console;
    console.doneLine = "";
    console.openFailedLine = "ERROR, can't open BVH offsets file for writing! %s (%s)\n";
    console.failedLine = "ERROR, can't write BVH offsets file: %s (%s)\n";
    console.lines = lines;
    // As every file of the program: whole under its name or not at all, so a failed write leaves
    // the earlier offsets as they were, and a pipe, a link or a read-only file under the name
    // stays as it is.
    formats::OutputFile out(WholePath(fileName), console, "");
    if (!out.Open())
        return false;
    out.Write(text);
    return out.Finish();
}

bool ReadBVHOffsetsFile(const QString& fileName, skeletonData& data, std::string* lines)
{
    // A pipe under the name would hold the capture thread until someone wrote into it; a link is
    // not followed, as the save does not replace it.
    const std::string name = WholePath(fileName);
    const int fd = formats::OpenRegularFile(name, O_RDONLY);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "r") : nullptr;
    if (file == nullptr)
    {
        const int reason = errno;
        if (fd >= 0)
            ::close(fd);
        Say(lines, "ERROR, can't open BVH offsets file for reading! " + name + " (" +
                       formats::FailureText(name, reason) + ")\n");
        return false;
    }
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t length;
    std::vector<std::string> fields;
    while ((length = getline(&buffer, &capacity, file)) > 0)
    {
        std::string line(buffer, static_cast<size_t>(length));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.empty() || line[0] == '/')
            continue;
        fields.clear();
        TokenizeLine(line, fields, "\t");
        if (fields.empty())
            continue;
        const int slot = SlotOfKey(fields[0]);
        if (slot < 0)
            continue;
        if (fields.size() < 4)
        {
            // An entry without its three values changes nothing.
            Say(lines,
                "BVH offsets file: incomplete line for " + std::string(fields[0].c_str()) + " skipped\n");
            continue;
        }
        data.joints[slot].bvhOffset = vec3{static_cast<float>(ParseNumberC(fields[1].c_str())),
                                           static_cast<float>(ParseNumberC(fields[2].c_str())),
                                           static_cast<float>(ParseNumberC(fields[3].c_str()))};
    }
    std::free(buffer);
    std::fclose(file);
    return true;
}

#include "skeleton/bvhoffsetsfile.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

#include "skeleton/numbertext.h"

const QString BVHOffsetsFile = QStringLiteral("user_calibration_BVH_offsets");

namespace
{
struct offsetKey
{
    const char* key;
    int slot;
};

const offsetKey keys[16] = {
    {"waist", SLOT_WAIST},
    {"hip_l", SLOT_HIP_L},
    {"hip_r", SLOT_HIP_R},
    {"knee_l", SLOT_KNEE_L},
    {"knee_r", SLOT_KNEE_R},
    {"foot_l", SLOT_FOOT_L},
    {"foot_r", SLOT_FOOT_R},
    {"torso", SLOT_TORSO},
    {"shoulder_l", SLOT_SHOULDER_L},
    {"shoulder_r", SLOT_SHOULDER_R},
    {"elbow_l", SLOT_ELBOW_L},
    {"elbow_r", SLOT_ELBOW_R},
    {"hand_l", SLOT_HAND_L},
    {"hand_r", SLOT_HAND_R},
    {"neck", SLOT_NECK},
    {"head", SLOT_HEAD},
};

int SlotOfKey(const std::string& key)
{
    for (const offsetKey& k : keys)
        if (key == k.key)
            return k.slot;
    return -1;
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

bool WriteBVHOffsetsFile(const QString& fileName, const skeletonData& data)
{
    std::FILE* file = std::fopen(QFile::encodeName(fileName).constData(), "w");
    if (file == nullptr)
    {
        std::printf("ERROR, can't open BVH offsets file for writing!\n");
        return false;
    }
    for (const offsetKey& k : keys)
    {
        const vec3& o = data.joints[k.slot].bvhOffset;
        // Two tabs after the key, one after the two ten-character keys.
        const char* separator = std::string(k.key).size() >= 10 ? "\t" : "\t\t";
        const std::string line = std::string(k.key) + separator + FixedText(o.x, 6) + "\t" +
                                 FixedText(o.y, 6) + "\t" + FixedText(o.z, 6) + "\n";
        std::fputs(line.c_str(), file);
    }
    const bool written = std::ferror(file) == 0;
    if (std::fclose(file) != 0 || !written)
    {
        // A half-written file would hand wrong offsets to the next reuse.
        std::printf("ERROR, can't write BVH offsets file!\n");
        std::remove(QFile::encodeName(fileName).constData());
        return false;
    }
    return true;
}

bool ReadBVHOffsetsFile(const QString& fileName, skeletonData& data)
{
    std::FILE* file = std::fopen(QFile::encodeName(fileName).constData(), "r");
    if (file == nullptr)
    {
        std::printf("ERROR, can't open BVH offsets file for reading!\n");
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
            std::printf("BVH offsets file: incomplete line for %s skipped\n", fields[0].c_str());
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

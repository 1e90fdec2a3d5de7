/*
 * Locates the reference vectors under the source tree, reads them whole and looks up their digests
 * in SHA256SUMS. vectorInput returns the three large inputs from their generators and reads
 * NAME.raw for every other name.
 */
#include "vectorfiles.h"

#include "vectorinputs.h"

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string vectorPath(const std::string& relative)
{
    return std::string(DC_SOURCE_DIR) + "/tests/data/quicklz/" + relative;
}

std::string listedDigest(const std::string& relative)
{
    // Parsed once, on the first call. Each line gives a digest, then a name, and lines with fewer
    // than two fields are skipped. A later line for the same name overwrites the earlier one. If
    // SHA256SUMS is missing, the map is empty and every lookup returns an empty string.
    static const std::map<std::string, std::string> digests = []
    {
        std::map<std::string, std::string> m;
        std::ifstream in(vectorPath("SHA256SUMS"));
        std::string line;
        while (std::getline(in, line))
        {
            std::istringstream fields(line);
            std::string digest, name;
            if (fields >> digest >> name)
                m[name] = digest;
        }
        return m;
    }();
    const auto it = digests.find(relative);
    return it == digests.end() ? std::string() : it->second;
}

Bytes vectorInput(const std::string& name)
{
    if (name == "e_random64k")
        return makeRandom64k();
    if (name == "f_pointcloud")
        return makePointCloud();
    if (name == "g_runs1m")
        return makeRuns1m();
    return readFile(vectorPath(name + ".raw"));
}

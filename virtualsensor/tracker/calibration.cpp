/*
 * Keeps calibration data in numbered memory slots and saves or loads it as a text file holding a
 * magic word, a version number and a "scale" line; loading succeeds only when all four tokens
 * match and the scale is finite and within 0.3 to 2.0.
 */
#include "calibration.h"

#include <cmath>
#include <fstream>

namespace vsensor
{
namespace
{
constexpr const char* kMagic = "VirtualSensorCalibration";
constexpr int kVersion = 1;
} // namespace

std::optional<CalibrationData> CalibrationSlots::load(unsigned slot) const
{
    const auto it = m_slots.find(slot);
    if (it == m_slots.end())
        return std::nullopt;
    return it->second;
}

bool saveCalibrationFile(const std::string& path, const CalibrationData& data)
{
    std::ofstream out(path, std::ios::trunc);
    out << kMagic << ' ' << kVersion << "\nscale " << data.scale << '\n';
    // Flushing before the check makes a failed write of the buffered text show up in the stream
    // state that is returned.
    out.flush();
    return bool(out);
}

std::optional<CalibrationData> loadCalibrationFile(const std::string& path)
{
    std::ifstream in(path);
    std::string magic, key;
    int version = 0;
    CalibrationData data;
    if (!(in >> magic >> version >> key >> data.scale) || magic != kMagic || version != kVersion || key != "scale")
        return std::nullopt;
    if (!std::isfinite(data.scale) || data.scale < 0.3f || data.scale > 2.0f)
        return std::nullopt;
    return data;
}

} // namespace vsensor

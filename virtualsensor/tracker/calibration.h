// Calibration data of a user as the tracker keeps it: memory slots and a small text file
// of our own format ("VirtualSensorCalibration 1", then the body scale). Plain values;
// the owning user node serialises access.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace vsensor
{

struct CalibrationData
{
    float scale = 1.0f; // body size the calibration measured (1 = 1.75 m)
};

class CalibrationSlots
{
public:
    void save(unsigned slot, const CalibrationData& data) { m_slots[slot] = data; }
    std::optional<CalibrationData> load(unsigned slot) const;
    void clear(unsigned slot) { m_slots.erase(slot); }
    bool has(unsigned slot) const { return m_slots.count(slot) != 0; }

private:
    std::map<unsigned, CalibrationData> m_slots;
};

// Writes the file; false when it cannot be written completely.
bool saveCalibrationFile(const std::string& path, const CalibrationData& data);
// Reads the file; nothing when it is missing, of another format or damaged.
std::optional<CalibrationData> loadCalibrationFile(const std::string& path);

} // namespace vsensor

// The BVH offsets file: the sixteen bone offsets (centimetres) measured with a stored calibration,
// carried over to a later reuse of that calibration. Plain functions; the solver calls them on the
// capture thread under its skeletonMutex.
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "core/skeletondata.h"

// "user_calibration_BVH_offsets", in the working folder next to the tracker's calibration file.
extern const QString BVHOffsetsFile;

// Appends every maximal run of characters containing none of the delimiters; runs of delimiters
// count as one separator and produce no empty fields.
void TokenizeLine(const std::string& line, std::vector<std::string>& tokens, const std::string& delimiters);

// Writes the sixteen lines ("waist\t\t%f\t%f\t%f" and so on) as every output file is written:
// a temporary of its own, renamed over the earlier file once whole. False, with one console line
// ("ERROR, can't open BVH offsets file for writing: <name> (<reason>)", or "can't write"), when
// the file cannot be made whole; something that is no regular file under the name stays.
bool WriteBVHOffsetsFile(const QString& fileName, const skeletonData& data);

// Reads the offsets of the keys it meets into data (other slots unchanged). Tolerates comment
// lines starting with "/", any order, several tabs between fields and unknown keys. False, with
// "ERROR, can't open BVH offsets file for reading: <name> (<reason>)", when the file cannot be
// opened or is no regular file.
bool ReadBVHOffsetsFile(const QString& fileName, skeletonData& data);

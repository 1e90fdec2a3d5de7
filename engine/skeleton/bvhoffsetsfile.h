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

// Both name the file by its whole path in their lines, and take it as the user left it: a
// symbolic link under the name is neither read nor replaced ("a symbolic link"), nor is anything
// else that is no regular file, and a file the user may not write (made read-only to keep
// hand-edited offsets) is not replaced. lines, when given, gets the lines instead of the console.

// Writes the sixteen lines ("waist\t\t%f\t%f\t%f" and so on) as every output file is written:
// a temporary of its own, renamed over the earlier file once whole, with that file's mode. False,
// with one line ("ERROR, can't open BVH offsets file for writing! <path> (<reason>)", or "can't
// write"), when the file cannot be made whole.
bool WriteBVHOffsetsFile(const QString& fileName, const skeletonData& data, std::string* lines = nullptr);

// Reads the offsets of the keys it meets into data (other slots unchanged). Tolerates comment
// lines starting with "/", any order, several tabs between fields and unknown keys. False, with
// "ERROR, can't open BVH offsets file for reading! <path> (<reason>)", when the file cannot be
// opened or is no regular file.
bool ReadBVHOffsetsFile(const QString& fileName, skeletonData& data, std::string* lines = nullptr);

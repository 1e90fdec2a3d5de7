// The names the capture program gives the files it writes into a capture folder: colour and
// depth images, point clouds and PDC caches, and BVH takes (finished, being recorded, kept
// unfinished, and what a finish found to be no take). The temporary files of a write in
// progress are not among them. Any thread.
#pragma once

#include <QString>

bool IsCaptureFileName(const QString& name);

// Removes what writes of the capture program that a kill cut short left in folder (their
// temporary files), each with one console line.
void RemoveLeftTemporaryFiles(const QString& folder);

// The names the capture program gives the files it writes into a capture folder: colour and
// depth images, point clouds and PDC caches, and BVH takes (finished, being recorded and kept
// unfinished). The temporary files of a write in progress are not among them. Any thread.
#pragma once

#include <QString>

bool IsCaptureFileName(const QString& name);

// Voxel down-sampling for clouds of any extent. pcl::VoxelGrid numbers its cubes with 32-bit
// indices over the cloud's bounding box and passes a cloud on unfiltered when the box holds more
// than 2^31 cubes, as a room does at a 1 mm leaf. VoxelCentroids keeps the points that grid keeps:
// one per occupied cube of the lattice of edge leaf (a coordinate's cube is floor(c * (1 / leaf)),
// computed as PCL computes it), at the centroid of the points in that cube, in the grid's order
// (by z cube, then y, then x). Plain functions; any thread.
#pragma once

#include "merge/cloudaligner.h"

// True when pcl::VoxelGrid filters cloud at leaf itself: its cube indices fit in 32 bits and
// every point is finite. leaf > 0.
bool VoxelGridHolds(const cloudAligner::Cloud& cloud, float leaf);

// The voxel grid's output for a cloud of any extent; points with a coordinate that is not finite
// are left out. leaf > 0.
void VoxelCentroids(const cloudAligner::Cloud& input, float leaf, cloudAligner::Cloud& output);

// Reading a quad list as the text writers do: four indices per quad, whole quads only, and the
// all-zero quads that OBJ and PLY leave out. Pure functions, any thread.
#pragma once

#include <cstdint>

namespace formats
{

inline int64_t QuadCount(const uint32_t* faces, int32_t faceIndexCount, bool quadMode)
{
    return (quadMode && faces && faceIndexCount > 0) ? faceIndexCount / 4 : 0;
}

inline bool IsAllZeroQuad(const uint32_t* quad)
{
    return (quad[0] | quad[1] | quad[2] | quad[3]) == 0;
}

} // namespace formats

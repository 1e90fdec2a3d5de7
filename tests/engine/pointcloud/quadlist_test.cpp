/*
 * Checks the quad index table for a 640 x 480 grid of points and the quad list built from it. The
 * table lists each cell's four corner indices row by row and fills the rest with zeros. The list
 * builder copies a cell's corners in reversed order (table 0 1 641 640 becomes 640 641 1 0). It
 * keeps a cell only if all four of its points have depth and its stretch does not exceed the
 * filter value.
 */
#include "pointcloud/quadlist.h"

#include <vector>

#include <gtest/gtest.h>

namespace
{
std::vector<uint32_t> Table()
{
    // Prefilled with 99, so the tail check shows that BuildQuadIndices writes the zeros itself.
    std::vector<uint32_t> t(4 * QUAD_TABLE_ENTRIES, 99);
    BuildQuadIndices(t.data());
    return t;
}

std::vector<float> Points(float z)
{
    // x and y stay 0 for every pixel; only z is set, so all points share one depth.
    std::vector<float> p(3 * 307200, 0.0f);
    for (int i = 0; i < 307200; ++i)
        p[3 * i + 2] = z;
    return p;
}

TEST(QuadTable, CellsRunRowByRowAndTheTailIsZero)
{
    const std::vector<uint32_t> t = Table();
    const uint32_t first[4] = {0, 1, 641, 640};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(t[k], first[k]);
    // Each of the 479 cell rows holds 639 cells, so cell e = row * 639 + column; this last one is
    // 306080, the grid's 306081st.
    const int e = 478 * 639 + 638; // last cell: row 478, column 638
    const uint32_t last[4] = {478 * 640 + 638, 478 * 640 + 639, 479 * 640 + 639, 479 * 640 + 638};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(t[4 * e + k], last[k]);
    for (size_t i = 4 * size_t(QUAD_GRID_ENTRIES); i < t.size(); ++i)
        ASSERT_EQ(t[i], 0u) << i;
}

TEST(QuadList, AllValidPointsKeepEveryQuadReversed)
{
    const std::vector<uint32_t> t = Table();
    std::vector<uint32_t> faces(4 * QUAD_TABLE_ENTRIES);
    // With every point at the same depth no cell stretches, so each of these filter values must
    // keep the full count.
    for (double filter : {0.0, -1.0, 0.001})
    {
        const int n = BuildQuadList(t.data(), Points(-1.5f).data(), filter, faces.data());
        // Every cell and, point 0 being valid, the 1119 all-zero entries too.
        EXPECT_EQ(n, 4 * QUAD_TABLE_ENTRIES) << filter;
        const uint32_t reversed[4] = {640, 641, 1, 0};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(faces[k], reversed[k]);
        // The list ends with the zero tail entries, which are kept while point 0 has depth.
        EXPECT_EQ(faces[n - 1], 0u);
    }
}

TEST(QuadList, PointsWithoutDepthAndStretchedCellsAreSkipped)
{
    const std::vector<uint32_t> t = Table();
    std::vector<uint32_t> faces(4 * QUAD_TABLE_ENTRIES);
    std::vector<float> p = Points(-2.0f);
    p[3 * 0 + 2] = 0.0f;                  // point 0 invalid: cell 0 and every all-zero entry go
    p[3 * (100 * 640 + 100) + 2] = -2.5f; // a 0.5 m jump at one point: its four cells stretch by 1.0
    // Cell 0's four indices are dropped, and so are the all-zero tail entries, because they all
    // refer to point 0.
    const int all = 4 * QUAD_GRID_ENTRIES - 4;
    EXPECT_EQ(BuildQuadList(t.data(), p.data(), 0.0, faces.data()), all);
    EXPECT_EQ(BuildQuadList(t.data(), p.data(), 1.0, faces.data()), all) << "s equal to the threshold passes";
    // 16 = the four stretched cells x 4 indices; they are dropped once the threshold falls below
    // their stretch of 1.0.
    EXPECT_EQ(BuildQuadList(t.data(), p.data(), 0.99, faces.data()), all - 16);
}
} // namespace

#include "capture/depthfill.h"

#include "capture/frameformat.h"

namespace
{
// Weighted by scan length, as the scans count it: the farther side weighs more.
uint16_t Combine(int left, int leftSteps, int right, int rightSteps, int up, int upSteps, int down,
                 int downSteps)
{
    if (left == 0)
        return uint16_t(right);
    if (right == 0)
        return uint16_t(left);
    if (up == 0)
        return uint16_t((left * leftSteps + right * rightSteps) / (leftSteps + rightSteps));
    if (down == 0)
        return uint16_t((left * leftSteps + right * rightSteps + up * upSteps) /
                        (leftSteps + rightSteps + upSteps));
    return uint16_t((left * leftSteps + right * rightSteps + up * upSteps + down * downSteps) /
                    (leftSteps + rightSteps + upSteps + downSteps));
}

uint16_t Neighbour(const uint16_t* d, int i)
{
    const int left = i > 0 ? d[i - 1] : 0;
    const int right = i + 1 < FRAME_PIXELS ? d[i + 1] : 0;
    return uint16_t(left != 0 ? left : right);
}

// A row whose pixels at columns 8 and 632 are both invalid stays unfilled. Filling never
// turns either of them valid (both stay 0 for the whole row), so the original row decides.
bool RowGateOpen(const uint16_t* row)
{
    return row[8] != 0 || row[632] != 0;
}
} // namespace

uint16_t InterpolateInvalidDepth(const uint16_t* d, int i, int mode)
{
    if (mode == FILL_NEIGHBOUR)
        return Neighbour(d, i);
    if (mode != FILL_ROW && mode != FILL_ROW_COLUMN)
        return 0;

    const int rowStart = i - i % FRAME_WIDTH;
    if (!RowGateOpen(d + rowStart))
        return 0;

    int left = 0, leftSteps = 0;
    for (int j = i; j >= rowStart + 1; --j)
    {
        ++leftSteps;
        if (d[j] != 0)
        {
            left = d[j];
            break;
        }
    }
    int right = 0, rightSteps = 0;
    for (int j = i; j <= rowStart + FRAME_WIDTH - 1; ++j)
    {
        ++rightSteps;
        if (d[j] != 0)
        {
            right = d[j];
            break;
        }
    }
    int up = 0, upSteps = 0, down = 0, downSteps = 0;
    if (mode == FILL_ROW_COLUMN)
    {
        for (int j = i - FRAME_WIDTH; j >= 0; j -= FRAME_WIDTH)
        {
            ++upSteps;
            if (d[j] != 0)
            {
                up = d[j];
                break;
            }
        }
        for (int j = i + FRAME_WIDTH; j < FRAME_PIXELS; j += FRAME_WIDTH)
        {
            ++downSteps;
            if (d[j] != 0)
            {
                down = d[j];
                break;
            }
        }
    }
    return Combine(left, leftSteps, right, rightSteps, up, upSteps, down, downSteps);
}

void FillInvalidDepthDirect(uint16_t* d, int mode)
{
    if (mode < FILL_NEIGHBOUR)
        return;
    for (int i = 0; i < FRAME_PIXELS; ++i)
        if (d[i] == 0)
            d[i] = InterpolateInvalidDepth(d, i, mode);
}

void FillInvalidDepth(uint16_t* d, int mode)
{
    if (mode == FILL_NEIGHBOUR)
    {
        for (int i = 0; i < FRAME_PIXELS; ++i)
            if (d[i] == 0)
                d[i] = Neighbour(d, i);
        return;
    }
    if (mode != FILL_ROW && mode != FILL_ROW_COLUMN)
        return;

    const bool vertical = mode == FILL_ROW_COLUMN;
    // Per column: the nearest valid pixel above the current row (filled values included) and
    // the next valid row below it (not yet visited, so original values).
    int upValue[FRAME_WIDTH] = {};
    int upRow[FRAME_WIDTH];
    int downRow[FRAME_WIDTH];
    for (int c = 0; c < FRAME_WIDTH; ++c)
    {
        upRow[c] = -1;
        downRow[c] = 0;
    }

    for (int r = 0; r < FRAME_HEIGHT; ++r)
    {
        uint16_t* row = d + r * FRAME_WIDTH;
        const bool gate = RowGateOpen(row);
        // Left scan: columns 1 .. c, the nearest valid one (column 0 is never examined).
        int leftValue = 0, leftCol = 0;
        // Right scan: the first valid column at or after c; advanced as c passes it.
        int rightCol = 0;
        for (int c = 0; c < FRAME_WIDTH; ++c)
        {
            if (row[c] == 0 && gate)
            {
                while (rightCol < FRAME_WIDTH && (rightCol <= c || row[rightCol] == 0))
                    ++rightCol;
                const int right = rightCol < FRAME_WIDTH ? row[rightCol] : 0;
                const int rightSteps = rightCol - c + 1;
                const int leftSteps = c - leftCol + 1;
                int up = 0, upSteps = 0, down = 0, downSteps = 0;
                if (vertical && upRow[c] >= 0)
                {
                    up = upValue[c];
                    upSteps = r - upRow[c];
                    int& below = downRow[c];
                    if (below <= r)
                        below = r + 1;
                    while (below < FRAME_HEIGHT && d[below * FRAME_WIDTH + c] == 0)
                        ++below;
                    if (below < FRAME_HEIGHT)
                    {
                        down = d[below * FRAME_WIDTH + c];
                        downSteps = below - r;
                    }
                }
                row[c] = Combine(leftValue, leftSteps, right, rightSteps, up, upSteps, down, downSteps);
            }
            if (row[c] != 0)
            {
                if (c >= 1)
                {
                    leftValue = row[c];
                    leftCol = c;
                }
                upValue[c] = row[c];
                upRow[c] = r;
            }
        }
    }
}

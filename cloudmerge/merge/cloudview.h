// cloudView: the preview that the worker hands each cloud to. The window's 3D widget derives
// from it; the worker and the window call HandOff (worker thread in a batch, GUI thread for a
// preview), the widget's paint brackets its drawing with BeginPaint/EndPaint (GUI thread).
// updating and painting exclude each other without a lock: a hand-off that meets a paint, or
// another hand-off, is skipped; a paint that meets a hand-off draws nothing this time.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

class cloudView
{
public:
    cloudView();
    virtual ~cloudView();

    // Copies count points (x, y, z) and colorBytes colour bytes into the view's own arrays,
    // so the caller may overwrite its buffers at once. False when skipped.
    bool HandOff(const float* points, int count, const uint8_t* colorBytes, int colorByteCount);

    // True when the view may draw positions/colors now; then EndPaint must follow.
    bool BeginPaint();
    void EndPaint();

    std::atomic<bool> updating{false};
    std::atomic<bool> painting{false};
    // Hand-offs made so far, so that a view can tell a new cloud from one it has drawn.
    std::atomic<unsigned> handOffs{0};

    // Read only between BeginPaint and EndPaint (or by the hand-off itself).
    std::vector<float> positions;
    int pointCount = 0;
    std::vector<uint8_t> colors;
    int colorByteCount = 0;
};

// A progress bar's chunk as a user sees it in the dark style: the amber highlight in the lighter
// and darker shades Cleanlooks draws it with. Nothing else of a bar (groove, frame, text) nor the
// dark greys around it is of that hue.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// Pixels of the chunk's hue (red well above blue) inside part of the image.
inline int ChunkPixels(const QImage& image, const QRect& part)
{
    int count = 0;
    const QRect inside = part.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
        {
            const QColor p(image.pixel(x, y));
            if (p.red() >= 90 && p.red() - p.blue() >= 80)
                ++count;
        }
    return count;
}

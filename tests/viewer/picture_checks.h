// Measures of a rendered picture for the viewer's tests.
#pragma once

#include <QImage>
#include <QRect>

namespace picture_checks {

// The smallest rectangle holding every lit (not black) pixel; empty when none is lit.
inline QRect litPixels(const QImage& image) {
    QRect lit;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) != 0)
                lit |= QRect(x, y, 1, 1);
    return lit;
}

// Whether every pixel is black.
inline bool allBlack(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) != 0)
                return false;
    return true;
}

} // namespace picture_checks

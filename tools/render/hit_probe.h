// What the rays of a grid over the view hit, whatever their colour: why a picture came out
// black, and where the selection's silhouette lies for --fit.
#pragma once

#include "displayutil.h"

#include <QImage>

namespace RenderTool {

// The nearest hits of the rays of a columns x rows grid, laid as the renderer lays its grid:
// ray (i, j) starts at screen point (i / columns, j / rows).
struct HitSurvey {
    bool hit = false;      // some ray hit the selection
    bool coloured = false; // some nearest hit has a colour
    // The grid cells of the rays that hit: columns [minColumn, maxColumn], rows [minRow, maxRow].
    int minColumn = 0, maxColumn = -1, minRow = 0, maxRow = -1;
};

HitSurvey surveyHits(const OSTREL::ConstDatabase& database, const Camera& camera, int columns,
                     int rows);

// Whether any pixel of the picture is not black.
bool hasLitPixel(const QImage& picture);

} // namespace RenderTool

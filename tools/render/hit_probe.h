// Why a picture came out black: nothing in view, or only solids without a colour.
#pragma once

#include "displayutil.h"

#include <QImage>

namespace RenderTool {

enum class PictureHits { None, UncolouredOnly, Coloured };

// Whether any pixel of the picture is not black.
bool hasLitPixel(const QImage& picture);

// Shoots the rays of a columns x rows grid over the camera's view as the renderer does, and tells
// whether their nearest hits include a coloured one, only uncoloured ones, or none.
PictureHits probeHits(const OSTREL::ConstDatabase& database, const Camera& camera, int columns,
                      int rows);

} // namespace RenderTool

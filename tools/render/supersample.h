// Several rays per pixel, averaged: --samples.
#pragma once

#include "raytrace.h"

namespace RenderTool {

// Renders the selection `samples` x `samples` times, each pass with the grid shifted by a
// fraction k / samples of a pixel across and up (k = 0 .. samples - 1, the first pass being the
// one-ray picture), and returns the average of the passes, channel by channel, rounded. The
// settings' shading lines are not printed. Progress counts the columns of all passes.
QImage renderAveraged(const OSTREL::ConstDatabase& database, const Camera& camera,
                      const DisplayUtils::RenderSettings& settings, int samples);

} // namespace RenderTool

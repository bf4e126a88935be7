// The camera that ostrel-render's options ask for.
#pragma once

#include "render_options.h"

#include <ostrel/database.h>

#include <string>

namespace RenderTool {

// The options' camera with a preset direction (--view, or iso for --fit without a direction;
// without --position or --fit a preset looks at the origin from 100 units back),
// the roll that shows the --up axis upwards (only when --view, --up or that iso default is in
// play, so that plain camera options stay the viewer's), then framed on the selection's
// bounding box through the viewer's framing and narrowed to the silhouette its rays hit (--fit),
// or widened to the picture's aspect (no --size). Returns false, with the
// reason in `error`, when the selection cannot be framed.
bool chooseCamera(const OSTREL::ConstDatabase& database, const Options& options, Camera& camera,
                  std::string& error);

} // namespace RenderTool

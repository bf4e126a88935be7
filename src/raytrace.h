// The grid walk and the shading of the viewer's ray tracer, shared with the headless renderer.
//
// For a headless renderer: link `ostrel_display` and call renderImage() on a database that holds
// the object. With the default RenderSettings (500 x 500, one thread, lines to std::cout) it makes
// exactly the pixels and the standard-output lines of the viewer's Raytrace button. Other sizes
// lay a (width / pixelsPerRay) x (height / pixelsPerRay) grid over the camera's view rectangle;
// threads > 1 splits the columns among threads and gives the same pixels, and the same lines in
// the same order (each column's lines are buffered and written in column order).
#pragma once

#include "displayutil.h"

#include <QImage>
#include <QRgb>

#include <functional>
#include <iosfwd>

namespace DisplayUtils {

// The light of a recorded hit: the two factors, the clamped channels as bytes and the pixel.
struct Shading {
    double diffuse = 0.0;
    double specular = 0.0;
    int red = 0;
    int green = 0;
    int blue = 0;
    QRgb pixel = 0;
};

// Shades a recorded hit with the light shining along the camera direction. Pure: prints nothing.
Shading shade(const Callback& hit, const Camera& camera);

// shade() for one camera and many hits: the light's direction and the way back to the camera are
// worked out once. shade(hit) gives what shade(hit, camera) gives, bit for bit.
class CameraLight {
public:
    explicit CameraLight(const Camera& camera);
    Shading shade(const Callback& hit) const;

private:
    OSTREL::Vector3D light_;    // unit, along the camera direction
    OSTREL::Vector3D toCamera_; // unit, against it
};

// Writes "diffuse specular" as one line (general notation, 6 significant digits) and flushes.
void printShading(std::ostream& out, const Shading& shading);

struct RenderSettings {
    // A side below 0 counts as 0.
    int width = 500;
    int height = 500;
    int pixelsPerRay = 1;
    // 1 walks the grid on the calling thread, printing each line as it goes.
    int threads = 1;
    // Where the shading lines go; null prints nothing.
    std::ostream* shadingOut = nullptr;
    // Called after each column with the columns done and the total, one call at a time.
    std::function<void(int, int)> progress;
    // Shoot the rays of four columns at a time, which share the camera's direction, in one
    // ShootParallelRays (in tiles of 4 x 4 grid points) instead of one ShootRay each: the same
    // hits, pictures and lines, for less work per ray.
    bool parallelRays = false;
    // Called once, before the walk, when the system gave fewer threads than asked for, with the
    // number asked for and the number the picture is rendered with (at least 1: the caller's).
    std::function<void(int, int)> fewerThreads;
};

// Columns and rows of the grid for one side of the picture: side / pixelsPerRay, and 0 for a
// pixelsPerRay of 0 (no grid) or when the quotient is not positive.
int gridCount(int side, int pixelsPerRay);

// The pixel of grid point (u, v): x = int(width * u), y = (height - 1) - int(height * v).
int pixelColumn(int width, double u);
int pixelRow(int height, double v);

// The same placement in exact integers: the whole part of side * index / count. For a side of
// 500 and any count up to 500 it equals pixelColumn(500, index / count); for other sides the
// rounding of index / count could make int(side * u) fall one short, and leave a column black.
int gridPixel(int side, int index, int count);

// Selects the object (after clearing the selection), walks the grid and returns the picture in
// QImage::Format_RGB32, black where no coloured hit was recorded. Library exceptions pass through.
QImage renderImage(OSTREL::ConstDatabase& database, const char* name, const Camera& camera,
                   const RenderSettings& settings);

// The grid walk alone, on a database whose selection is already made.
QImage renderSelection(const OSTREL::ConstDatabase& database, const Camera& camera,
                       const RenderSettings& settings);

} // namespace DisplayUtils

/*
 * Samples a view with a grid of rays and sums up what they hit, and checks a finished picture for
 * light. surveyHits folds the nearest hit of each ray into one HitSurvey: two flags that only ever
 * turn on, and a rectangle of grid cells that only grows. AnyHit carries the result of a single
 * ray out of the database's callback, so a fresh one is made for each ray. hasLitPixel is
 * independent of the survey and reads only the image.
 */
#include "hit_probe.h"

#include <algorithm>

namespace RenderTool {

namespace {

// Records the nearest hit and whether it has a colour, unlike the renderer's recorder, which
// records coloured hits only.
class AnyHit : public OSTREL::ConstDatabase::HitCallback {
public:
    bool operator()(const OSTREL::ConstDatabase::Hit& hit) override {
        hasHit = true;
        coloured = hit.ColorAvailable();
        return false;
    }
    bool hasHit = false;
    bool coloured = false;
};

} // namespace

HitSurvey surveyHits(const OSTREL::ConstDatabase& database, const Camera& camera, int columns,
                     int rows) {
    HitSurvey survey;
    // The minima start one past the last index, so the first hit replaces them. Without a hit the
    // ranges stay empty: for 4 columns, minColumn is 4 and maxColumn -1.
    survey.minColumn = columns;
    survey.minRow = rows;
    const OSTREL::Vector3D direction(camera.direction);
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            OSTREL::Ray3D ray;
            // The division is done in double and stays below 1: 4 columns give 0, 0.25, 0.5 and
            // 0.75.
            ray.origin = DisplayUtils::mapTo3D(static_cast<double>(i) / columns,
                                               static_cast<double>(j) / rows, &camera);
            ray.direction = direction;
            AnyHit hit;
            database.ShootRay(ray, hit, 1);
            if (!hit.hasHit)
                continue;
            survey.hit = true;
            survey.coloured = survey.coloured || hit.coloured;
            survey.minColumn = std::min(survey.minColumn, i);
            survey.maxColumn = std::max(survey.maxColumn, i);
            survey.minRow = std::min(survey.minRow, j);
            survey.maxRow = std::max(survey.maxRow, j);
        }
    }
    return survey;
}

bool hasLitPixel(const QImage& picture) {
    // The 32-bit format lets each scan line be read as an array of QRgb.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        // The mask drops the top byte, so opaque black, 0xff000000, still counts as black.
        for (int x = 0; x < rgb.width(); ++x)
            if ((line[x] & 0xffffffu) != 0)
                return true;
    }
    return false;
}

} // namespace RenderTool

#include "hit_probe.h"

namespace RenderTool {

namespace {

// Records whether the nearest hit has a colour, unlike the renderer's recorder, which records
// coloured hits only.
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

bool hasLitPixel(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if ((line[x] & 0xffffffu) != 0)
                return true;
    }
    return false;
}

PictureHits probeHits(const OSTREL::ConstDatabase& database, const Camera& camera, int columns,
                      int rows) {
    PictureHits found = PictureHits::None;
    const OSTREL::Vector3D direction(camera.direction);
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            OSTREL::Ray3D ray;
            ray.origin = DisplayUtils::mapTo3D(static_cast<double>(i) / columns,
                                               static_cast<double>(j) / rows, &camera);
            ray.direction = direction;
            AnyHit hit;
            database.ShootRay(ray, hit, 1);
            if (hit.coloured)
                return PictureHits::Coloured;
            if (hit.hasHit)
                found = PictureHits::UncolouredOnly;
        }
    }
    return found;
}

} // namespace RenderTool

/*
 * Supersamples a picture by rendering it whole several times and averaging, leaving the ray tracer
 * itself unchanged. Each pass moves a copy of the camera, renders through
 * DisplayUtils::renderSelection and adds its colours to one shared buffer of sums. Division waits
 * until the last pass, so rounding happens once per channel.
 */
#include "supersample.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace RenderTool {

QImage renderAveraged(const OSTREL::ConstDatabase& database, const Camera& camera,
                      const DisplayUtils::RenderSettings& settings, int samples) {
    const int width = std::max(0, settings.width);
    const int height = std::max(0, settings.height);
    const int passes = samples * samples;
    // Three sums per pixel, row by row; 32 bits hold 255 per pass for over 16 million passes.
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(width) * height * 3, 0);

    DisplayUtils::RenderSettings pass = settings;
    pass.shadingOut = nullptr;
    for (int p = 0; p < passes; ++p) {
        const int across = p % samples, up = p / samples;
        // The same grid moved by a fraction of a pixel: the camera's centre at that offset.
        Camera shifted = camera;
        // Mapped through the unshifted camera, so offsets don't build up. With samples 2 and width
        // 100, pass 3 has across 1 and up 1, giving 0.505 horizontally: half a pixel.
        const OSTREL::Vector3D centre =
            DisplayUtils::mapTo3D(0.5 + static_cast<double>(across) / (samples * width),
                                  0.5 + static_cast<double>(up) / (samples * height), &camera);
        shifted.position[0] = centre.x;
        shifted.position[1] = centre.y;
        shifted.position[2] = centre.z;
        if (settings.progress) {
            // With 4 passes of 100 columns, column 50 of pass 2 reports 250 of 400.
            pass.progress = [&settings, p, passes](int done, int total) {
                settings.progress(p * total + done, passes * total);
            };
        }
        const QImage picture = DisplayUtils::renderSelection(database, shifted, pass);
        for (int y = 0; y < picture.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            std::uint32_t* sum = &sums[static_cast<std::size_t>(y) * width * 3];
            for (int x = 0; x < picture.width(); ++x) {
                sum[3 * x] += qRed(line[x]);
                sum[3 * x + 1] += qGreen(line[x]);
                sum[3 * x + 2] += qBlue(line[x]);
            }
        }
    }

    QImage average(width, height, QImage::Format_RGB32);
    if (average.isNull())
        throw std::bad_alloc();
    // Adding half before the integer division rounds to nearest: over 4 passes a sum of 10 gives
    // 12 / 4 = 3, not 2.
    const std::uint32_t half = passes / 2;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(average.scanLine(y));
        const std::uint32_t* sum = &sums[static_cast<std::size_t>(y) * width * 3];
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(static_cast<int>((sum[3 * x] + half) / passes),
                           static_cast<int>((sum[3 * x + 1] + half) / passes),
                           static_cast<int>((sum[3 * x + 2] + half) / passes));
    }
    return average;
}

} // namespace RenderTool

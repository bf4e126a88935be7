// The viewer's Raytrace against its output alone: the time of DisplayUtils::rayTrace (select the
// object, shoot the 500 x 500 grid one ShootRay a point, shade, print and flush a line per shaded
// ray, make the pixmap) against the time of printing and flushing the same lines without the
// rays. The lines go to standard output, as the viewer's do: redirect it to where they should go
// (a file, a pipe, /dev/null). The figures go to standard error, best and median of the runs,
// with the time of the same walk printing nothing ("quiet": the rays, the shading and the
// picture alone; what the Raytrace costs beyond both is the printing's effect on the rays).
//
// usage: ostrel_bench_raytrace_output DATABASE OBJECT [RUNS]   (default 5 runs)
#include "displayutil.h"
#include "raytrace.h"

#include <QGuiApplication>
#include <QPixmap>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DATABASE OBJECT [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    // The pixmap needs a GUI application; the offscreen platform needs no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);

    OSTREL::ConstDatabase database;
    if (!database.LoadFile(argv[1])) {
        std::fprintf(stderr, "%s: %s\n", argv[1], database.LastError());
        return 1;
    }
    const Camera camera; // the viewer's default camera

    // The lines of one Raytrace, as the shading values they print.
    std::vector<DisplayUtils::Shading> lines;
    {
        std::ostringstream text;
        DisplayUtils::RenderSettings settings;
        settings.shadingOut = &text;
        DisplayUtils::renderImage(database, argv[2], camera, settings);
        std::istringstream in(text.str());
        DisplayUtils::Shading s;
        while (in >> s.diffuse >> s.specular)
            lines.push_back(s);
        // Read back, they print the same text: six significant digits survive the trip.
        std::ostringstream again;
        for (const DisplayUtils::Shading& line : lines)
            DisplayUtils::printShading(again, line);
        if (again.str() != text.str()) {
            std::fprintf(stderr, "the lines read back do not print as before\n");
            return 1;
        }
    }

    std::vector<double> raytrace, print, quiet;
    for (int r = 0; r < runs; ++r) {
        // Alternated, so that both see the same state of the machine and of the output.
        const Clock::time_point a = Clock::now();
        std::unique_ptr<QPixmap> picture(DisplayUtils::rayTrace(&database, argv[2], &camera, 1));
        const Clock::time_point b = Clock::now();
        for (const DisplayUtils::Shading& line : lines)
            DisplayUtils::printShading(std::cout, line);
        const Clock::time_point c = Clock::now();
        DisplayUtils::renderImage(database, argv[2], camera, DisplayUtils::RenderSettings{});
        const Clock::time_point d = Clock::now();
        raytrace.push_back(seconds(b - a));
        print.push_back(seconds(c - b));
        quiet.push_back(seconds(d - c));
        if (picture->isNull()) {
            std::fprintf(stderr, "no picture\n");
            return 1;
        }
    }
    const double bestRay = *std::min_element(raytrace.begin(), raytrace.end());
    const double bestPrint = *std::min_element(print.begin(), print.end());
    const double bestQuiet = *std::min_element(quiet.begin(), quiet.end());
    std::fprintf(stderr,
                 "raytrace_output object=\"%s\" lines=%zu runs=%d raytrace_best_s=%.4f "
                 "raytrace_median_s=%.4f print_best_s=%.4f print_median_s=%.4f ratio_best=%.2f "
                 "ratio_median=%.2f quiet_best_s=%.4f quiet_median_s=%.4f\n",
                 argv[2], lines.size(), runs, bestRay, median(raytrace), bestPrint, median(print),
                 bestRay / bestPrint, median(raytrace) / median(print), bestQuiet, median(quiet));
    return 0;
}

// ostrel-render: the viewer's pictures without a screen.
#include "fit.h"
#include "raytrace.h"
#include "render_options.h"

#include <ostrel/database.h>
#include <ostrel/version.h>

#include <QImage>

#include <csignal>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace {

int render(const RenderTool::Options& options) {
    OSTREL::ConstDatabase database;
    if (!database.LoadFile(options.database.c_str())) {
        std::cerr << "ostrel-render: " << database.LastError() << std::endl;
        return 1;
    }
    OSTREL::ConstDatabase::ObjectInfo info;
    if (!database.DescribeObject(options.object.c_str(), info)) {
        std::cerr << "ostrel-render: '" << options.database << "' has no object '" << options.object
                  << "'" << std::endl;
        return 1;
    }

    Camera camera = options.camera;
    database.UnSelectAll();
    database.Select(options.object.c_str());
    if (options.fit) {
        try {
            RenderTool::fitCamera(camera, database.BoundingBoxMinima(),
                                  database.BoundingBoxMaxima(), options.width, options.height);
        } catch (const RenderTool::FitError& e) {
            std::cerr << "ostrel-render: object '" << options.object << "': " << e.what()
                      << std::endl;
            return 1;
        }
    }

    DisplayUtils::RenderSettings settings;
    settings.width = options.width;
    settings.height = options.height;
    settings.pixelsPerRay = options.pixelsPerRay;
    settings.threads = options.threads > 0
                           ? options.threads
                           : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    settings.shadingOut = options.printShading ? &std::cout : nullptr;
    settings.parallelRays = true;
    const bool showProgress = !options.quiet && isatty(STDERR_FILENO);
    if (showProgress) {
        settings.progress = [](int done, int total) {
            if (done == total || done % 8 == 0)
                std::cerr << "\rostrel-render: " << (100 * done / total) << "% of " << total
                          << " columns" << std::flush;
        };
    }

    const QImage picture = DisplayUtils::renderSelection(database, camera, settings);
    if (showProgress)
        std::cerr << "\r\033[K" << std::flush;
    if (!picture.save(QString::fromLocal8Bit(options.output.c_str()), "PNG")) {
        std::cerr << "ostrel-render: cannot write '" << options.output << "'" << std::endl;
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A closed pipe on standard output must not kill a render that prints its shading.
    std::signal(SIGPIPE, SIG_IGN);
    RenderTool::Options options;
    try {
        options = RenderTool::parseOptions(argc, argv);
    } catch (const RenderTool::UsageError& e) {
        std::cerr << "ostrel-render: " << e.what() << std::endl;
        return 2;
    }
    if (options.help) {
        std::cout << RenderTool::usageText;
        return 0;
    }
    if (options.version) {
        std::cout << "ostrel-render " << OSTREL_VERSION_STRING << std::endl;
        return 0;
    }
    try {
        return render(options);
    } catch (const OSTREL::bad_alloc& e) {
        std::cerr << "ostrel-render: " << e.what() << std::endl;
        return 1;
    }
}

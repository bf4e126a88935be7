// ostrel-render: the viewer's pictures without a screen.
#include "fit.h"
#include "load_text.h"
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

// A name or path for a message: control characters cannot reach the terminal.
std::string shown(const std::string& text) {
    return "'" + OSTREL::detail::escaped(text, std::string::npos) + "'";
}

int render(const RenderTool::Options& options) {
    OSTREL::ConstDatabase database;
    if (!database.LoadFile(options.database.c_str())) {
        std::cerr << "ostrel-render: " << database.LastError() << std::endl;
        return 1;
    }
    OSTREL::ConstDatabase::ObjectInfo info;
    if (!database.DescribeObject(options.object.c_str(), info)) {
        std::cerr << "ostrel-render: " << shown(options.database) << " has no object "
                  << shown(options.object) << std::endl;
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
            std::cerr << "ostrel-render: object " << shown(options.object) << ": " << e.what()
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
    settings.fewerThreads = [](int wanted, int started) {
        std::cerr << "ostrel-render: the system gave " << started << " of " << wanted
                  << " threads; rendering with " << started << std::endl;
    };
    settings.shadingOut = options.printShading ? &std::cout : nullptr;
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
        std::cerr << "ostrel-render: cannot write " << shown(options.output) << std::endl;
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
        std::cerr << "ostrel-render: " << OSTREL::detail::escaped(e.what(), std::string::npos)
                  << std::endl;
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
        std::cerr << "ostrel-render: " << OSTREL::detail::escaped(e.what(), std::string::npos)
                  << std::endl;
        return 1;
    }
}

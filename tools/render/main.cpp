// ostrel-render: the viewer's pictures without a screen.
#include "checked_output.h"
#include "file_error.h"
#include "fit.h"
#include "output_file.h"
#include "raytrace.h"
#include "render_options.h"

#include <ostrel/database.h>
#include <ostrel/version.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace {

// What a run prints must all have reached standard output before the run counts as done.
bool outputWritten(const char* what) {
    errno = 0;
    std::cout.flush();
    if (std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    int error = errno;
    std::cerr << "ostrel-render: cannot write " << what << " to standard output"
              << (error != 0 ? std::string(": ") + std::strerror(error) : std::string())
              << std::endl;
    return false;
}

// The picture goes through the tools' one write path: the name's bytes as given, a link
// followed to its file, the old picture kept whole when anything fails; a pipe such as
// /dev/stdout is written straight through.
bool writePicture(const QImage& picture, const std::string& output) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) {
        std::cerr << "ostrel-render: cannot encode the picture as PNG" << std::endl;
        return false;
    }
    try {
        ostrelfiles::writeOutputFile(output, png.constData(), static_cast<std::size_t>(png.size()));
    } catch (const ostrelfiles::FileError& e) {
        std::cerr << "ostrel-render: " << e.what() << std::endl;
        return false;
    }
    return true;
}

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
    RenderTool::CheckedOutput shadingBuffer(STDOUT_FILENO);
    std::ostream shadingLines(&shadingBuffer);
    settings.shadingOut = options.printShading ? &shadingLines : nullptr;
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
    if (int error = shadingBuffer.finish()) {
        std::cerr << "ostrel-render: cannot write the shading lines to standard output: "
                  << std::strerror(error) << std::endl;
        return 1;
    }
    if (!writePicture(picture, options.output))
        return 1;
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
        return outputWritten("the help") ? 0 : 1;
    }
    if (options.version) {
        std::cout << "ostrel-render " << OSTREL_VERSION_STRING << "\n";
        return outputWritten("the version") ? 0 : 1;
    }
    try {
        return render(options);
    } catch (const OSTREL::bad_alloc& e) {
        std::cerr << "ostrel-render: " << e.what() << std::endl;
        return 1;
    }
}

// ostrel-render: the viewer's pictures without a screen.
#include "camera_choice.h"
#include "checked_output.h"
#include "hit_probe.h"
#include "output_format.h"
#include "raytrace.h"
#include "render_options.h"
#include "run_limits.h"
#include "supersample.h"

#include <ostrel/database.h>
#include <ostrel/text.h>
#include <ostrel/version.h>

#include <QImage>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A name or path for a message: control characters cannot reach the terminal.
std::string shown(const std::string& text) {
    return "'" + OSTREL::escaped(text, std::string::npos) + "'";
}

// Selects the object, or every object the viewer lists when none is named. Returns false, with
// the reason printed, when there is nothing to select.
bool selectObjects(OSTREL::ConstDatabase& database, const RenderTool::Options& options) {
    // Whatever was selected before is dropped, so the render covers just the objects chosen below.
    database.UnSelectAll();
    if (!options.object.empty()) {
        if (!database.HasObject(options.object.c_str())) {
            std::cerr << "ostrel-render: " << shown(options.database) << " has no object "
                      << shown(options.object) << std::endl;
            return false;
        }
        database.Select(options.object.c_str());
        return true;
    }
    // The names are copied first and selected afterwards, so the walk over the database has ended
    // before the selection changes. "_GLOBAL" is skipped, and a database that lists nothing else
    // counts as having nothing to render.
    std::vector<std::string> names;
    for (auto it = database.FirstTopObject(); it.Good(); ++it)
        if (std::strcmp(it.Name(), "_GLOBAL") != 0)
            names.emplace_back(it.Name());
    if (names.empty()) {
        std::cerr << "ostrel-render: " << shown(options.database)
                  << " has no top-level object to render" << std::endl;
        return false;
    }
    for (const std::string& name : names)
        database.Select(name.c_str());
    return true;
}

// The subject of messages: the object named, or the database when all are rendered.
std::string subject(const RenderTool::Options& options) {
    if (options.object.empty())
        return "the objects of " + shown(options.database);
    return "object " + shown(options.object);
}

// One line on standard error when the picture is black, with what would fix it.
void warnWhenBlack(const OSTREL::ConstDatabase& database, const RenderTool::Options& options,
                   const Camera& camera, const QImage& picture) {
    // The cheap look at the pixels comes first; the second round of rays is shot only for a black
    // picture.
    if (RenderTool::hasLitPixel(picture))
        return;
    // The grid has the counts that gridCount gives for the picture's size and pixels per ray, so
    // the survey looks at the view as coarsely as the options ask. When some ray hit a coloured
    // surface and the picture is black all the same, neither message below fits and nothing is
    // printed.
    const RenderTool::HitSurvey survey = RenderTool::surveyHits(
        database, camera, DisplayUtils::gridCount(options.width, options.pixelsPerRay),
        DisplayUtils::gridCount(options.height, options.pixelsPerRay));
    if (!survey.hit)
        std::cerr << "ostrel-render: warning: no ray hit " << subject(options)
                  << ", the picture is black; --fit frames it" << std::endl;
    else if (!survey.coloured)
        std::cerr << "ostrel-render: warning: " << subject(options)
                  << " has no colour where the rays hit it, the picture is black; give it, or a "
                     "group above it, a colour"
                  << std::endl;
}

// What a run prints must all have reached standard output before the run counts as done.
bool outputWritten(const char* what) {
    // Cleared so that the message below cannot report a number left over from an earlier call.
    errno = 0;
    std::cout.flush();
    // The state of std::cout is sticky, so an insertion that failed before this call is noticed
    // here too. The stream is flushed first and the C buffer after it, because std::cout may hand
    // its text to stdout.
    if (std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    // Saved before anything is printed, since writing to std::cerr may change errno.
    int error = errno;
    std::cerr << "ostrel-render: cannot write " << what << " to standard output"
              << (error != 0 ? std::string(": ") + std::strerror(error) : std::string())
              << std::endl;
    return false;
}

// Runs one render from loading to writing and returns the exit status. The picture goes to its
// destination only as the last step, so a failure in loading, selecting, choosing the camera,
// printing the shading or encoding returns 1 with the destination untouched.
int render(const RenderTool::Options& options) {
    OSTREL::ConstDatabase database;
    if (!database.LoadFile(options.database.c_str())) {
        std::cerr << "ostrel-render: " << database.LastError() << std::endl;
        return 1;
    }
    if (!selectObjects(database, options))
        return 1;
    Camera camera;
    std::string error;
    if (!RenderTool::chooseCamera(database, options, camera, error)) {
        std::cerr << "ostrel-render: " << subject(options) << ": "
                  << OSTREL::escaped(error, std::string::npos) << std::endl;
        return 1;
    }

    DisplayUtils::RenderSettings settings;
    settings.width = options.width;
    settings.height = options.height;
    settings.pixelsPerRay = options.pixelsPerRay;
    // hardware_concurrency may return 0 when the number of cores is not known; the maximum turns
    // that into one thread.
    settings.threads = options.threads > 0
                           ? options.threads
                           : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    settings.fewerThreads = [](int wanted, int started) {
        std::cerr << "ostrel-render: the system gave " << started << " of " << wanted
                  << " threads; rendering with " << started << std::endl;
    };
    // The stream keeps a pointer to this buffer, and the settings may keep one to the stream, so
    // both are declared here, where they outlive the rendering call.
    RenderTool::CheckedOutput shadingBuffer(STDOUT_FILENO);
    std::ostream shadingLines(&shadingBuffer);
    settings.shadingOut = options.printShading ? &shadingLines : nullptr;
    settings.parallelRays = true;
    // The progress line redraws itself with carriage returns, which would only clutter a log file,
    // so it needs a terminal on standard error.
    const bool showProgress = !options.quiet && isatty(STDERR_FILENO);
    if (showProgress) {
        // Prints at every eighth column and at the last one. With 500 columns the first line shows
        // 100 * 8 / 500 = 1%; as 500 is not a multiple of 8, the test for the last column is what
        // brings up 100%.
        settings.progress = [](int done, int total) {
            if (done == total || done % 8 == 0)
                std::cerr << "\rostrel-render: " << (100 * done / total) << "% of " << total
                          << " columns" << std::flush;
        };
    }

    const QImage picture =
        options.samples > 1
            ? RenderTool::renderAveraged(database, camera, settings, options.samples)
            : DisplayUtils::renderSelection(database, camera, settings);
    // Returns to the start of the line and erases it, so that later messages do not run into the
    // remains of the progress text.
    if (showProgress)
        std::cerr << "\r\033[K" << std::flush;
    // Checked before the picture is encoded: when the shading lines could not be written, the run
    // ends with 1 and no picture. This error is a number for strerror and hides the string of the
    // same name, which is used again further down.
    if (int error = shadingBuffer.finish()) {
        std::cerr << "ostrel-render: cannot write the shading lines to standard output: "
                  << std::strerror(error) << std::endl;
        return 1;
    }
    // Only a warning: a black picture is still written and the status stays 0.
    warnWhenBlack(database, options, camera, picture);

    // The whole picture is encoded in memory first, and an empty array is the sign of failure.
    const QByteArray bytes = RenderTool::encodePicture(picture, options.format);
    if (bytes.isEmpty()) {
        std::cerr << "ostrel-render: cannot encode the picture as "
                  << RenderTool::formatName(options.format) << std::endl;
        return 1;
    }
    // Loading, rendering and encoding all count against the time limit; the write that follows
    // does not.
    RenderTool::stopTimeLimit();
    if (!RenderTool::writeOutput(bytes, options.output, error)) {
        std::cerr << "ostrel-render: " << OSTREL::escaped(error, std::string::npos) << std::endl;
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A closed pipe on standard output must not kill a render that prints its shading.
    std::signal(SIGPIPE, SIG_IGN);
    // Declared outside the try block because the handlers at the end quote the memory limit from
    // it.
    RenderTool::Options options;
    try {
        options = RenderTool::parseOptions(argc, argv);
    } catch (const RenderTool::UsageError& e) {
        std::cerr << "ostrel-render: " << OSTREL::escaped(e.what(), std::string::npos) << std::endl;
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
    std::string error;
    // Both limits are set before render is called, so loading the database is bounded as well as
    // tracing it.
    if (!RenderTool::limitMemory(options.memoryLimit, error)) {
        std::cerr << "ostrel-render: " << OSTREL::escaped(error, std::string::npos) << std::endl;
        return 1;
    }
    RenderTool::startTimeLimit(options.timeLimit);
    // Each handler below prints its reason and then falls through to the final return of 1.
    try {
        return render(options);
    } catch (const OSTREL::bad_alloc& e) {
        std::cerr << "ostrel-render: " << OSTREL::escaped(e.what(), std::string::npos) << std::endl;
    } catch (const std::bad_alloc&) {
        std::cerr << "ostrel-render: out of memory (the limit is " << options.memoryLimit
                  << " MiB; --memory-limit raises it)" << std::endl;
    } catch (const std::system_error& e) {
        // A render thread that cannot be started, for its stack under the memory limit.
        std::cerr << "ostrel-render: cannot start a thread: " << e.what()
                  << " (the memory limit is " << options.memoryLimit
                  << " MiB; --memory-limit raises it, --threads lowers "
                  << "the need)" << std::endl;
    }
    return 1;
}

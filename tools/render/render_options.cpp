#include "render_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace RenderTool {

const char* const usageText = R"(Usage: ostrel-render DB OBJECT -o OUT.png [options]

Ray-traces OBJECT of the database DB into a PNG picture, with the viewer's grid walk and shading.
Without camera options the viewer's default camera is used: position 100,0,0, direction -1,0,0,
rotation 0, size 200,200.

Options:
  -o, --output FILE        the PNG file to write (required)
  --position X,Y,Z         centre of the view rectangle
  --direction X,Y,Z        viewing direction (need not be of unit length)
  --rotation DEG           roll of the view about the direction, in degrees
  --size W,H               width and height of the view rectangle, in world units
  --pixels-per-ray N       one ray per N x N pixels (default 1)
  --fit                    keep the direction, choose position and size to frame the object's
                           bounding box with a small margin (in the picture's aspect)
  --width PIXELS           picture width (default 500)
  --height PIXELS          picture height (default 500)
  --threads N              threads to render with (default: every core); pixels do not depend
                           on it
  --print-shading          print the viewer's shading lines ("diffuse specular") on standard
                           output, in the viewer's order
  -q, --quiet              no progress line on standard error
  -h, --help               show this help
  --version                show the version

Exit status: 0 on success, 1 when the database does not load, the object is unknown or the
picture cannot be written, 2 for a bad command line.
)";

namespace {

double parseNumber(const std::string& option, const std::string& text) {
    if (text.empty())
        throw UsageError(option + ": expected a number, got an empty value");
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value))
        throw UsageError(option + ": expected a finite number, got '" + text + "'");
    return value;
}

std::vector<double> parseList(const std::string& option, const std::string& text,
                              std::size_t count) {
    std::vector<double> values;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        values.push_back(parseNumber(option, text.substr(start, comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (values.size() != count)
        throw UsageError(option + ": expected " + std::to_string(count) +
                         " comma-separated numbers, got '" + text + "'");
    return values;
}

int parseInt(const std::string& option, const std::string& text, long low, long high) {
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || value < low ||
        value > high)
        throw UsageError(option + ": expected a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", got '" + text + "'");
    return static_cast<int>(value);
}

} // namespace

Options parseOptions(int argc, char** argv) {
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasInlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInlineValue = true;
            }
        }
        auto next = [&]() -> std::string {
            if (hasInlineValue)
                return value;
            if (i + 1 >= argc)
                throw UsageError(arg + ": missing value");
            return argv[++i];
        };
        auto noValue = [&] {
            if (hasInlineValue)
                throw UsageError(arg + ": takes no value");
        };

        if (arg == "-h" || arg == "--help") {
            noValue();
            options.help = true;
        } else if (arg == "--version") {
            noValue();
            options.version = true;
        } else if (arg == "-o" || arg == "--output") {
            options.output = next();
            if (options.output.empty())
                throw UsageError(arg + ": the file name is empty");
        } else if (arg == "--position") {
            auto v = parseList(arg, next(), 3);
            for (int k = 0; k < 3; ++k)
                options.camera.position[k] = v[k];
            options.positionGiven = true;
        } else if (arg == "--direction") {
            auto v = parseList(arg, next(), 3);
            for (int k = 0; k < 3; ++k)
                options.camera.direction[k] = v[k];
        } else if (arg == "--rotation") {
            options.camera.rotation = parseNumber(arg, next());
        } else if (arg == "--size") {
            auto v = parseList(arg, next(), 2);
            options.camera.size[0] = v[0];
            options.camera.size[1] = v[1];
            options.sizeGiven = true;
        } else if (arg == "--pixels-per-ray") {
            options.pixelsPerRay = parseInt(arg, next(), 1, 100000);
        } else if (arg == "--fit") {
            noValue();
            options.fit = true;
        } else if (arg == "--width") {
            options.width = parseInt(arg, next(), 1, 16384);
        } else if (arg == "--height") {
            options.height = parseInt(arg, next(), 1, 16384);
        } else if (arg == "--threads") {
            options.threads = parseInt(arg, next(), 1, 1024);
        } else if (arg == "--print-shading") {
            noValue();
            options.printShading = true;
        } else if (arg == "-q" || arg == "--quiet") {
            noValue();
            options.quiet = true;
        } else if (arg == "--") {
            for (++i; i < argc; ++i)
                positional.emplace_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option '" + arg + "' (see --help)");
        } else {
            positional.push_back(arg);
        }
    }
    if (options.help || options.version)
        return options;
    if (positional.size() != 2)
        throw UsageError("expected DB and OBJECT, got " + std::to_string(positional.size()) +
                         " arguments (see --help)");
    options.database = positional[0];
    options.object = positional[1];
    if (options.output.empty())
        throw UsageError("no output file: give -o OUT.png");
    if (options.fit && (options.positionGiven || options.sizeGiven))
        throw UsageError("--fit chooses the position and size: give neither with it");
    return options;
}

} // namespace RenderTool

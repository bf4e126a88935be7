/*
 * Reads the command line in two stages. CLI11 first gathers the raw text of the options into
 * Given; parseOptions then converts each text that is not empty, with messages that name the
 * option, and stores it over the defaults in Options. Combinations that contradict each other are
 * refused at the end, when all values are known. Bad input leaves as a UsageError, whichever stage
 * finds it.
 */
#include "render_options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace RenderTool {

// The header's extern declaration gives this constant external linkage; without it a const at
// namespace scope would be visible in this source file alone. The defaults are spelled out by
// hand, so they must change together with the initializers in Options, such as 500 pixels, 300
// seconds and 4096 MiB.
const char* const usageText = R"(Usage: ostrel-render DB [OBJECT] -o OUT [options]

Ray-traces OBJECT of the database DB into a picture, with the viewer's grid walk and shading.
Without OBJECT every object the viewer lists is rendered together. Without camera options the
viewer's default camera is used: position 100,0,0, direction -1,0,0, rotation 0, size 200,200
(widened along the longer side of a picture that is not square).

Options:
  -o, --output FILE        the picture to write (required); "-" writes it to standard output
  --format FORMAT          png, jpeg, bmp or ppm (default: from the extension of FILE, PNG
                           when it has none)
  --position X,Y,Z         centre of the view rectangle
  --direction X,Y,Z        viewing direction (need not be of unit length)
  --view VIEW              a preset direction: front, back, left, right, top, bottom or iso
                           (front looks at the front face; iso from front, right and top)
  --up AXIS                the world axis shown upwards: x, y, z, -x, -y or -z (default z)
  --rotation DEG           roll of the view about the direction, in degrees: the view rectangle
                           turns counter-clockwise as seen along the direction, so the picture's
                           content turns clockwise; added to the roll that --up or --view sets
  --size W,H               width and height of the view rectangle, in world units
  --fit                    choose position and size to frame the object's bounding box with a
                           small margin, in the picture's aspect; without --direction or --view
                           the view is iso
  --width PIXELS           picture width (default 500)
  --height PIXELS          picture height (default 500)
  --pixels-per-ray N       one ray per N x N pixels (default 1)
  --samples N              N x N rays per pixel, averaged (default 1: the viewer's one ray)
  --threads N              threads to render with (default: every core); pixels do not depend
                           on it
  --time-limit SECONDS     give up after this long (default 300; 0: no limit)
  --memory-limit MIB       give up when the render needs more memory (default 4096; 0: no
                           limit)
  --print-shading          print the viewer's shading lines ("diffuse specular") on standard
                           output, in the viewer's order
  -q, --quiet              no progress line on standard error
  -h, --help               show this help
  --version                show the version

Exit status: 0 on success, 1 when the database does not load, the object is unknown, a limit is
reached or the picture cannot be written, 2 for a bad command line.
)";

namespace {

// Converts one number or throws. An empty piece of a list, as in "1,,3", ends up here too and gets
// its own message.
double parseNumber(const std::string& option, const std::string& text) {
    if (text.empty())
        throw UsageError(option + ": expected a number, got an empty value");
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so the end pointer must reach the end of
    // the text: "12abc" stops at "a" and is refused. The finite test turns away "inf" and "nan",
    // and also "1e999", which overflows to infinity.
    if (end != text.c_str() + text.size() || !std::isfinite(value))
        throw UsageError(option + ": expected a finite number, got '" + text + "'");
    return value;
}

// Splits the text at its commas and converts each piece. For "200,100" the first comma is at 3, so
// the piece is "200" and the next start is 4; no further comma is found, and the rest, "100", is
// the last piece.
std::vector<double> parseList(const std::string& option, const std::string& text,
                              std::size_t count) {
    std::vector<double> values;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        // When no comma is left, comma is npos and the length is larger than the text; substr cuts
        // it to what remains. After a trailing comma the start equals the length of the text,
        // which substr allows, and the empty piece is refused by parseNumber.
        values.push_back(parseNumber(option, text.substr(start, comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // The count is compared after the conversion, so a malformed number is reported before a wrong
    // number of values.
    if (values.size() != count)
        throw UsageError(option + ": expected " + std::to_string(count) +
                         " comma-separated numbers, got '" + text + "'");
    return values;
}

// Accepts a decimal whole number from low to high, both included. Callers that store the result in
// an int pass bounds that fit one, so their casts lose nothing.
long parseInt(const std::string& option, const std::string& text, long low, long high) {
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // strtol returns the nearest long for a number that is too large, so errno tells an overflow
    // apart from a real value. The comparison of the end pointer refuses "5x" and "1.5".
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || value < low ||
        value > high)
        throw UsageError(option + ": expected a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", got '" + text + "'");
    return value;
}

bool isOneOf(const std::string& value, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (value == name)
            return true;
    return false;
}

// Every option's text as given; the values are read below, with messages that name the option.
struct Given {
    // DB and the optional OBJECT, in the order given; parseOptions checks how many there are.
    std::vector<std::string> positional;
    // These stay text so that an empty string can mean that the option was not given and the
    // default in Options holds.
    std::string output, format, position, direction, view, up, rotation, size;
    std::string pixelsPerRay, samples, width, height, threads, timeLimit, memoryLimit;
    bool fit = false, printShading = false, quiet = false, help = false, version = false;
};

// Fills the raw texts only; no number, name or combination is judged here.
void parseCommandLine(int argc, char** argv, Given& given) {
    CLI::App app("ostrel-render");
    // Called without a name, this removes CLI11's built-in help option, which would end the parse
    // with an exception. -h is then an ordinary flag that the caller handles.
    app.set_help_flag();
    // A repeated option takes its last value, as before.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // An option copies the defaults when it is added, so the policy above has to be set before
    // this first one.
    app.add_flag("-h,--help", given.help);
    app.add_flag("--version", given.version);
    app.add_option("-o,--output", given.output);
    app.add_option("--format", given.format);
    app.add_option("--position", given.position);
    app.add_option("--direction", given.direction);
    app.add_option("--view", given.view);
    app.add_option("--up", given.up);
    app.add_option("--rotation", given.rotation);
    app.add_option("--size", given.size);
    app.add_flag("--fit", given.fit);
    app.add_option("--width", given.width);
    app.add_option("--height", given.height);
    app.add_option("--pixels-per-ray", given.pixelsPerRay);
    app.add_option("--samples", given.samples);
    app.add_option("--threads", given.threads);
    app.add_option("--time-limit", given.timeLimit);
    app.add_option("--memory-limit", given.memoryLimit);
    app.add_flag("--print-shading", given.printShading);
    app.add_flag("-q,--quiet", given.quiet);
    // The arguments without an option name must all be kept, so this one replaces the TakeLast
    // policy set above.
    app.add_option("arguments", given.positional)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    try {
        // CLI11's exceptions are turned into UsageError here, so callers need to know one type
        // only.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        throw UsageError(std::string(e.what()) + " (see --help)");
    }
}

} // namespace

// Checks what the run cannot do without, converts the optional values, then tests the
// combinations. The first problem found is thrown, so one run reports one error.
Options parseOptions(int argc, char** argv) {
    Given given;
    parseCommandLine(argc, argv, given);

    Options options;
    options.help = given.help;
    options.version = given.version;
    // Returned before any further check, so "--help" works without a database or an output file,
    // and even next to a bad option value. The other fields keep their defaults.
    if (options.help || options.version)
        return options;
    if (given.positional.empty() || given.positional.size() > 2)
        throw UsageError("expected DB and an optional OBJECT, got " +
                         std::to_string(given.positional.size()) + " arguments (see --help)");
    options.database = given.positional[0];
    if (given.positional.size() == 2)
        options.object = given.positional[1];

    if (given.output.empty())
        throw UsageError("no output file: give -o OUT.png (or -o - for standard output)");
    options.output = given.output;
    // An explicit --format decides alone and the extension is not looked at: "-o picture.dat
    // --format png" is accepted, while without --format "dat" is refused.
    if (!given.format.empty()) {
        if (!formatFromName(given.format, options.format))
            throw UsageError("--format: unknown format '" + given.format +
                             "'; expected png, jpeg, bmp or ppm");
    } else {
        std::string extension;
        if (!formatFromFileName(options.output, options.format, extension))
            throw UsageError("-o: unknown picture format '." + extension + "' of '" +
                             options.output +
                             "'; name a .png, .jpg, .bmp or .ppm file, or give "
                             "--format");
    }

    if (!given.position.empty()) {
        auto v = parseList("--position", given.position, 3);
        for (int k = 0; k < 3; ++k)
            options.camera.position[k] = v[k];
        // The flag is needed because the values cannot show it: a position typed by the user may
        // equal the default one.
        options.positionGiven = true;
    }
    if (!given.direction.empty()) {
        auto v = parseList("--direction", given.direction, 3);
        for (int k = 0; k < 3; ++k)
            options.camera.direction[k] = v[k];
        options.directionGiven = true;
    }
    if (!given.rotation.empty())
        options.camera.rotation = parseNumber("--rotation", given.rotation);
    if (!given.size.empty()) {
        auto v = parseList("--size", given.size, 2);
        options.camera.size[0] = v[0];
        options.camera.size[1] = v[1];
        options.sizeGiven = true;
    }
    if (!given.view.empty()) {
        if (!isOneOf(given.view, {"front", "back", "left", "right", "top", "bottom", "iso"}))
            throw UsageError(
                "--view: expected front, back, left, right, top, bottom or iso, got '" +
                given.view + "'");
        // Only the name is stored; the direction in the camera is left as it was.
        options.view = given.view;
    }
    if (!given.up.empty()) {
        if (!isOneOf(given.up, {"x", "y", "z", "-x", "-y", "-z", "+x", "+y", "+z"}))
            throw UsageError("--up: expected x, y, z, -x, -y or -z, got '" + given.up + "'");
        // A leading plus is accepted and dropped: "+x" is stored as "x", so later code meets six
        // axis names, not nine.
        options.up = given.up[0] == '+' ? given.up.substr(1) : given.up;
    }
    options.fit = given.fit;
    if (!given.width.empty())
        options.width = static_cast<int>(parseInt("--width", given.width, 1, 16384));
    if (!given.height.empty())
        options.height = static_cast<int>(parseInt("--height", given.height, 1, 16384));
    if (!given.pixelsPerRay.empty())
        options.pixelsPerRay =
            static_cast<int>(parseInt("--pixels-per-ray", given.pixelsPerRay, 1, 100000));
    if (!given.samples.empty())
        options.samples = static_cast<int>(parseInt("--samples", given.samples, 1, 16));
    // The lowest count accepted is 1; the 0 that stands for every core comes only from leaving the
    // option out.
    if (!given.threads.empty())
        options.threads = static_cast<int>(parseInt("--threads", given.threads, 1, 1024));
    // Here 0 is a valid value, as it is for the memory limit below: it turns the limit off.
    if (!given.timeLimit.empty())
        options.timeLimit = static_cast<int>(parseInt("--time-limit", given.timeLimit, 0, 86400));
    // The upper bound is 2^30 MiB, which is 2^50 bytes, so the later conversion to bytes fits in
    // 64 bits.
    if (!given.memoryLimit.empty())
        options.memoryLimit = parseInt("--memory-limit", given.memoryLimit, 0, 1L << 30);
    options.printShading = given.printShading;
    options.quiet = given.quiet;

    // These tests come after all the conversions, so the order of options on the command line does
    // not matter. --fit still goes with --direction, --view, --up and --rotation.
    if (options.fit && (options.positionGiven || options.sizeGiven))
        throw UsageError("--fit chooses the position and size: give neither with it");
    if (options.directionGiven && !options.view.empty())
        throw UsageError("--view sets the direction: give either --view or --direction");
    // Picture bytes and shading lines would be mixed in one stream. The test looks for "-" itself,
    // not for other names of standard output.
    if (options.output == "-" && options.printShading)
        throw UsageError("-o - writes the picture to standard output, where --print-shading "
                         "writes its lines: write the picture to a file");
    if (options.samples > 1 && options.printShading)
        throw UsageError("--samples: the shading lines are those of one ray per pixel; give "
                         "--print-shading without --samples");
    // Past this point at least one of samples and pixelsPerRay is 1. An explicit "--samples 1" is
    // the same as the default and goes with either option.
    if (options.samples > 1 && options.pixelsPerRay > 1)
        throw UsageError("--samples: give either several rays per pixel or --pixels-per-ray");
    return options;
}

} // namespace RenderTool

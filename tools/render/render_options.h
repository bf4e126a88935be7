// Command-line options of ostrel-render.
#pragma once

#include "displayutil.h"
#include "output_format.h"

#include <stdexcept>
#include <string>

namespace RenderTool {

// A bad command line; the message names the option.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string database;
    std::string object; // empty: every object the viewer lists
    std::string output; // "-": standard output
    PictureFormat format = PictureFormat::Png;
    Camera camera; // the viewer's default camera unless options change it
    bool positionGiven = false;
    bool directionGiven = false;
    bool sizeGiven = false;
    std::string view; // a preset direction: front, back, left, right, top, bottom or iso
    std::string up;   // the world axis shown upwards: x, y, z, -x, -y or -z
    bool fit = false;
    int width = 500;
    int height = 500;
    int pixelsPerRay = 1;
    int samples = 1;
    int threads = 0;         // 0: every core
    int timeLimit = 300;     // seconds of wall-clock time; 0: none
    long memoryLimit = 4096; // MiB of heap and anonymous memory; 0: none
    bool printShading = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Parses argv; throws UsageError.
Options parseOptions(int argc, char** argv);

extern const char* const usageText;

} // namespace RenderTool

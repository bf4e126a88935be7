// Command-line options of ostrel-render.
#pragma once

#include "displayutil.h"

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
    std::string object;
    std::string output;
    Camera camera; // the viewer's default camera unless options change it
    bool positionGiven = false;
    bool sizeGiven = false;
    bool fit = false;
    int width = 500;
    int height = 500;
    int pixelsPerRay = 1;
    int threads = 0; // 0: every core
    bool printShading = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Parses argv; throws UsageError.
Options parseOptions(int argc, char** argv);

extern const char* const usageText;

} // namespace RenderTool

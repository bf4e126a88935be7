// OSTREL-GUI: a viewer and ray tracer for OSTREL geometry databases.
#include "startup.h"

int main(int argc, char** argv) {
    return runViewer(argc, argv);
}

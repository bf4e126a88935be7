#include "camera_choice.h"

#include "framing.h"
#include "view.h"

namespace RenderTool {

namespace {

const char* fitProblem(Framing::Problem problem) {
    switch (problem) {
    case Framing::Problem::Empty:
        return "--fit: the object is empty, there is nothing to frame";
    case Framing::Problem::Unbounded:
        return "--fit: the object's bounding box is unbounded; give --position and --size instead";
    case Framing::Problem::Direction:
        break;
    }
    return "--fit: the camera direction must be finite and non-zero";
}

} // namespace

bool chooseCamera(const OSTREL::ConstDatabase& database, const Options& options, Camera& camera,
                  std::string& error) {
    camera = options.camera;
    const bool iso = options.fit && !options.directionGiven && options.view.empty();
    const std::string view = iso ? "iso" : options.view;
    const OSTREL::Vector3D up = axisVector(options.up.empty() ? "z" : options.up);
    if (!view.empty()) {
        const OSTREL::Vector3D d = presetDirection(view, up);
        camera.direction[0] = d.x;
        camera.direction[1] = d.y;
        camera.direction[2] = d.z;
    }
    if (!view.empty() || !options.up.empty())
        camera.rotation += rollForUp(OSTREL::Vector3D(camera.direction), up);

    if (options.fit) {
        try {
            Framing::frameBox(camera, database.BoundingBoxMinima(), database.BoundingBoxMaxima(),
                              options.width, options.height);
        } catch (const Framing::FramingError& e) {
            error = fitProblem(e.problem());
            return false;
        }
    } else if (!options.sizeGiven) {
        followAspect(camera, options.width, options.height);
    }
    return true;
}

} // namespace RenderTool

#include "camera_choice.h"

#include "framing.h"
#include "hit_probe.h"
#include "view.h"

#include <algorithm>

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

// The most rays a side of the grid that finds the silhouette for --fit.
constexpr int silhouetteGrid = 384;

// Narrows a framed view to the part of it that the selection's rays hit, with the framing's
// margin, in the aspect width : height. Seen obliquely, a box's projected corners reach well
// beyond a round or slender shape inside it; the rays tell where its silhouette ends. The view
// only shrinks and moves within its plane, so the rays still start in front of the box.
void tightenToSilhouette(const OSTREL::ConstDatabase& database, Camera& camera, int width,
                         int height) {
    const int columns = std::min(width, silhouetteGrid);
    const int rows = std::min(height, silhouetteGrid);
    const HitSurvey survey = surveyHits(database, camera, columns, rows);
    if (!survey.hit)
        return;
    // Each ray stands for the cell it starts; a cell more on each side for what lies between.
    const double u0 = (survey.minColumn - 1.0) / columns, u1 = (survey.maxColumn + 2.0) / columns;
    const double v0 = (survey.minRow - 1.0) / rows, v1 = (survey.maxRow + 2.0) / rows;
    double w = (u1 - u0) * camera.size[0] * (1.0 + 2.0 * Framing::margin);
    double h = (v1 - v0) * camera.size[1] * (1.0 + 2.0 * Framing::margin);
    const double aspect = static_cast<double>(width) / height;
    if (w / h < aspect)
        w = h * aspect;
    else
        h = w / aspect;
    if (!(w < camera.size[0] && h < camera.size[1]))
        return;
    const OSTREL::Vector3D centre =
        DisplayUtils::mapTo3D(0.5 * (u0 + u1), 0.5 * (v0 + v1), &camera);
    camera.position[0] = centre.x;
    camera.position[1] = centre.y;
    camera.position[2] = centre.z;
    camera.size[0] = w;
    camera.size[1] = h;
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
        // As the viewer's default camera looks at the origin from 100 units along +x, a preset
        // without a position looks at it from 100 units back along its direction.
        if (!options.positionGiven && !options.fit) {
            const OSTREL::Vector3D back = DisplayUtils::normalize(d);
            camera.position[0] = -100.0 * back.x;
            camera.position[1] = -100.0 * back.y;
            camera.position[2] = -100.0 * back.z;
        }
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
        tightenToSilhouette(database, camera, options.width, options.height);
    } else if (!options.sizeGiven) {
        followAspect(camera, options.width, options.height);
    }
    return true;
}

} // namespace RenderTool

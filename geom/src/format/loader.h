// Loading and validating a .g file into a Scene.
#pragma once

#include "scene.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace OSTREL::detail {

// A fault of the file, with the one-line reason a user reads:
// "object 'hub': cylinder radius must be > 0, got -2".
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens the file read-only and defensively, checks it completely and builds its Scene (meshes
// not yet prepared for ray queries: see prepareMeshes). Throws LoadError with the reason, or
// OSTREL::bad_alloc when memory runs out; both name the file shownName (by default its path).
std::unique_ptr<Scene> loadScene(const char* path);
std::unique_ptr<Scene> loadScene(const char* path, const std::string& shownName);

} // namespace OSTREL::detail

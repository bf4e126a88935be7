// Writes the benchmark workloads as .g databases.
#pragma once

#include "csg_scenes.h"
#include "workloads.h"

#include <string>

namespace ostrel_bench {

// Names of the top-level objects in the written files.
constexpr const char* meshObjectName = "cube_sphere";
constexpr const char* csgObjectName = "grid";
constexpr const char* csgSceneObjectName = "scene";
constexpr const char* repeatObjectName = "many";

// Writes a file holding the one mesh object meshObjectName. Throws std::runtime_error with
// the reason when the file cannot be written.
void writeMeshDatabase(const std::string& path, const Mesh& mesh);

// Writes the CSG grid: per cell a group of the sphere minus the box, all cells unioned in the
// group csgObjectName. Throws std::runtime_error with the reason when the file cannot be written.
void writeCsgGridDatabase(const std::string& path, int gridSize);

// Writes the scene as one group csgSceneObjectName of its parts, each an object of its own.
// Throws std::runtime_error with the reason when the file cannot be written.
void writeCsgSceneDatabase(const std::string& path, const CsgScene& scene);

// Writes the group repeatObjectName of `count` union members that are all the sphere "ball".
// Throws std::runtime_error with the reason when the file cannot be written.
void writeRepeatDatabase(const std::string& path, int count);

} // namespace ostrel_bench

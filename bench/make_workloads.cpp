// Writes every benchmark workload into a directory: mesh_<size>.g, csg_<N>.g and csg_<N>.pov,
// plate_drilled.g and plate_drilled.pov, and the .g files of the plate's plain twin and the sphere
// blocks.
#include "g_writer.h"
#include "pov_scene.h"
#include "workloads.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace {

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush())
        throw std::runtime_error("cannot write '" + path + "'");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " DIRECTORY\n";
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        for (const auto& size : ostrel_bench::meshSizes()) {
            const auto path = dir / (std::string("mesh_") + size.label + ".g");
            ostrel_bench::writeMeshDatabase(path.string(), ostrel_bench::makeCubeSphere(size.n));
        }
        for (int n : ostrel_bench::csgGridSizes()) {
            const std::string stem = "csg_" + std::to_string(n);
            ostrel_bench::writeCsgGridDatabase((dir / (stem + ".g")).string(), n);
            writeText((dir / (stem + ".pov")).string(), ostrel_bench::povCsgGridScene(n));
        }
        const ostrel_bench::CsgScene plate = ostrel_bench::perforatedPlate(true);
        ostrel_bench::writeCsgSceneDatabase((dir / (plate.label + ".g")).string(), plate);
        writeText((dir / (plate.label + ".pov")).string(), ostrel_bench::povCsgScene(plate));
        // The twins and the sphere blocks, for comparing every hit of two builds.
        for (const ostrel_bench::CsgScene& scene :
             {ostrel_bench::perforatedPlate(false), ostrel_bench::sphereBlock(true),
              ostrel_bench::sphereBlock(false)})
            ostrel_bench::writeCsgSceneDatabase((dir / (scene.label + ".g")).string(), scene);
    } catch (const std::exception& e) {
        std::cerr << argv[0] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

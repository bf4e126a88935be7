// Fuzz target: any bytes as a model file for ostrel-g import, named as one format
// (OSTREL_FUZZ_MODEL_NAME, e.g. "model.ply"). The pre-check runs first and then, for what it
// accepts, the import library with only the importer of the format the pre-check decided on.
// Whatever the bytes, the import must end in a reason (ToolError) or a mesh within the limits.
// An allocation beyond -malloc_limit_mb, a total beyond -rss_limit_mb, a sanitizer report, an
// exception of another kind, or the library running out of memory is a finding: each means the
// pre-check let through what the library cannot read within the bytes that hold it.
#include "errors.h"
#include "model_reader.h"

#include <ostrel/format.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "finding: %s\n", what.c_str());
    std::abort();
}

const std::string& modelPath() {
    static const std::string path = [] {
        char dir[] = "/tmp/ostrel-fuzz-import-XXXXXX";
        if (::mkdtemp(dir) == nullptr)
            finding("cannot make a scratch directory");
        return std::string(dir) + "/" + OSTREL_FUZZ_MODEL_NAME;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = modelPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        finding("cannot write " + path);
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        finding("cannot write " + path);
    std::fclose(f);

    try {
        std::size_t dropped = 0;
        const std::vector<ostrelg::ModelPart> parts = ostrelg::readModel(path, dropped);
        if (parts.empty())
            finding("a model without parts was read");
        for (const ostrelg::ModelPart& part : parts) {
            const ostrelg::TriangleMesh& mesh = part.mesh;
            if (mesh.triangleCount() == 0 ||
                mesh.vertices.size() > OSTREL::format::limits::maxMeshVertices ||
                mesh.triangleCount() > OSTREL::format::limits::maxMeshTriangles)
                finding("a mesh outside the limits was read");
            for (std::uint32_t index : mesh.indices)
                if (index >= mesh.vertices.size())
                    finding("a triangle uses vertex " + std::to_string(index) + " of " +
                            std::to_string(mesh.vertices.size()));
        }
    } catch (const ostrelg::ImportMemoryError& e) {
        finding(std::string("the import library ran out of memory: ") + e.what());
    } catch (const ostrelg::ToolError&) {
        // a reason: what a refused file gives
    } catch (const std::exception& e) {
        finding(std::string("an exception other than a reason: ") + e.what());
    }
    return 0;
}

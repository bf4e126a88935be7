#include "model_reader.h"

#include "args.h"
#include "errors.h"
#include "import_errors.h"
#include "model_io.h"
#include "model_parts.h"
#include "model_precheck.h"

#include <assimp/BaseImporter.h>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

#include <sys/resource.h>

namespace ostrelg {

namespace {

// What the post-processing steps take for granted, and the library's own validation does not
// check in full: every face has vertices, and each is one of its mesh's.
void checkFaces(const aiScene& scene, const std::string& path) {
    if (scene.mNumMeshes > 0 && scene.mMeshes == nullptr)
        throw ToolError(quoted(path) + ": the import library read meshes it did not keep");
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh* mesh = scene.mMeshes[m];
        std::string subject = quoted(path) + ": mesh " + std::to_string(m);
        if (mesh == nullptr || (mesh->mNumVertices > 0 && mesh->mVertices == nullptr) ||
            (mesh->mNumFaces > 0 && mesh->mFaces == nullptr))
            throw ToolError(subject + " is incomplete");
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices == 0 || face.mIndices == nullptr)
                throw ToolError(subject + ": face " + std::to_string(f) + " has no vertices");
            for (unsigned i = 0; i < face.mNumIndices; ++i)
                if (face.mIndices[i] >= mesh->mNumVertices)
                    throw ToolError(subject + ": face " + std::to_string(f) + " uses vertex " +
                                    std::to_string(face.mIndices[i]) + " of " +
                                    std::to_string(mesh->mNumVertices));
        }
    }
}

bool endsWithObj(const std::string& path) {
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    std::string ext = path.substr(dot + 1);
    return ext.size() == 3 && std::tolower(static_cast<unsigned char>(ext[0])) == 'o' &&
           std::tolower(static_cast<unsigned char>(ext[1])) == 'b' &&
           std::tolower(static_cast<unsigned char>(ext[2])) == 'j';
}

// The kinds of face mesh holds.
unsigned primitiveTypes(const aiMesh& mesh) {
    unsigned types = 0;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        unsigned n = mesh.mFaces[f].mNumIndices;
        types |= n == 1   ? aiPrimitiveType_POINT
                 : n == 2 ? aiPrimitiveType_LINE
                 : n == 3 ? aiPrimitiveType_TRIANGLE
                          : aiPrimitiveType_POLYGON;
    }
    return types;
}

// The import library's importer for format, by the name it gives itself.
const char* importerName(ModelFormat format) {
    switch (format) {
    case ModelFormat::Stl:
        return "Stereolithography (STL) Importer";
    case ModelFormat::Obj:
        return "Wavefront Object Importer";
    case ModelFormat::Ply:
        return "Stanford Polygon Library (PLY) Importer";
    case ModelFormat::Off:
        return "OFF Importer";
    case ModelFormat::Gltf:
    case ModelFormat::Glb:
        return "glTF2 Importer";
    case ModelFormat::ThreeMf:
        return "3mf Importer";
    }
    return "";
}

// Leaves only the importer of one format registered, so that the library reads the file as the
// format that was checked and no other; the others are registered again before the importer
// is destroyed, which deletes them.
class SingleImporter {
public:
    SingleImporter(Assimp::Importer& importer, ModelFormat format) : importer_(importer) {
        std::vector<Assimp::BaseImporter*> all;
        for (std::size_t i = 0; i < importer_.GetImporterCount(); ++i)
            all.push_back(importer_.GetImporter(i));
        for (Assimp::BaseImporter* one : all) {
            const aiImporterDesc* info = one->GetInfo();
            if (info != nullptr && std::strcmp(info->mName, importerName(format)) == 0) {
                kept_ = true;
                continue;
            }
            if (importer_.UnregisterLoader(one) == aiReturn_SUCCESS)
                removed_.push_back(one);
        }
    }
    ~SingleImporter() {
        for (Assimp::BaseImporter* one : removed_)
            importer_.RegisterLoader(one);
    }
    SingleImporter(const SingleImporter&) = delete;
    SingleImporter& operator=(const SingleImporter&) = delete;

    bool kept() const { return kept_; }

private:
    Assimp::Importer& importer_;
    std::vector<Assimp::BaseImporter*> removed_;
    bool kept_ = false;
};

#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_G_ADDRESS_LIMIT 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTREL_G_ADDRESS_LIMIT 0
#endif
#endif
#ifndef OSTREL_G_ADDRESS_LIMIT
#define OSTREL_G_ADDRESS_LIMIT 1
#endif

// While the import library reads, the process may grow by a fixed amount plus a multiple of the
// bytes it reads: a file whose importer would take more runs out of memory early, with a reason,
// instead of taking the machine's. Lifted again before the mesh is built. Not under
// AddressSanitizer, which reserves its shadow memory as address space.
class ImportMemoryLimit {
public:
    static constexpr std::uint64_t base = 1ull << 30;
    static constexpr std::uint64_t perByte = 48;

    explicit ImportMemoryLimit(std::uint64_t bytes) {
        if (!OSTREL_G_ADDRESS_LIMIT || ::getrlimit(RLIMIT_AS, &saved_) != 0)
            return;
        std::uint64_t used = addressSpaceInUse();
        limit_ = used + base + (bytes > (1ull << 40) ? (1ull << 46) : perByte * bytes);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(limit_);
        if ((saved_.rlim_cur != RLIM_INFINITY && limit_ >= saved_.rlim_cur) ||
            ::setrlimit(RLIMIT_AS, &lowered) != 0)
            limit_ = 0; // a lower limit is in force already
        active_ = limit_ != 0;
    }
    ~ImportMemoryLimit() { lift(); }
    ImportMemoryLimit(const ImportMemoryLimit&) = delete;
    ImportMemoryLimit& operator=(const ImportMemoryLimit&) = delete;

    void lift() {
        if (active_)
            ::setrlimit(RLIMIT_AS, &saved_);
        active_ = false;
    }
    std::uint64_t limit() const { return limit_; }

private:
    static std::uint64_t addressSpaceInUse() {
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        statm >> pages;
        return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    }

    rlimit saved_{};
    std::uint64_t limit_ = 0;
    bool active_ = false;
};

} // namespace

std::vector<ModelPart> readModel(const std::string& path, std::size_t& droppedParts) {
    ModelCheck check = precheckModel(path);

    Assimp::Importer importer;
    SingleImporter single(importer, check.format);
    if (!single.kept())
        throw ToolError(quoted(path) + ": the import library has no " + formatName(check.format) +
                        " importer");
    ModelFolderIO* io = new ModelFolderIO(path);
    importer.SetIOHandler(io); // owned by the importer from here on
    importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS,
                                aiComponent_NORMALS | aiComponent_TANGENTS_AND_BITANGENTS |
                                    aiComponent_TEXCOORDS | aiComponent_BONEWEIGHTS |
                                    aiComponent_ANIMATIONS | aiComponent_TEXTURES |
                                    aiComponent_LIGHTS | aiComponent_CAMERAS);
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    ImportMemoryLimit memory(check.bytes);
    // Read without post-processing first: some importers report kinds of face the mesh does
    // not have (polygons where every face is a triangle), and the steps trust those kinds (the
    // triangulation aborts, the sorting writes out of bounds). The kinds come from the faces.
    const aiScene* scene = importer.ReadFile(path, 0);
    if (scene != nullptr) {
        checkFaces(*scene, path);
        for (unsigned m = 0; m < scene->mNumMeshes; ++m)
            scene->mMeshes[m]->mPrimitiveTypes = primitiveTypes(*scene->mMeshes[m]);
        scene = importer.ApplyPostProcessing(aiProcess_ValidateDataStructure |
                                             aiProcess_RemoveComponent | aiProcess_Triangulate |
                                             aiProcess_SortByPType);
    }
    memory.lift();
    if (scene == nullptr) {
        std::string why = importer.GetErrorString();
        if (!io->refusal().empty())
            throw ToolError(quoted(path) + ": " + io->refusal());
        if (why == "std::bad_alloc")
            throw ImportMemoryError(
                quoted(path) + ": the import library ran out of memory reading this " +
                formatName(check.format) + " file of " + std::to_string(check.bytes) + " bytes" +
                (memory.limit() > 0 ? " (the import may take up to " +
                                          std::to_string(memory.limit() >> 20) + " MiB)"
                                    : std::string()));
        // Text of no other format is read as OBJ, which has no signature of its own.
        const char* guessed = check.format == ModelFormat::Obj && !endsWithObj(path)
                                  ? " (text that is none of the other supported formats)"
                                  : "";
        throw ToolError(quoted(path) + ": " + libraryFailure(formatName(check.format), why) +
                        guessed);
    }
    if (scene->mRootNode == nullptr)
        throw ToolError(quoted(path) + ": the file holds no scene");

    std::vector<ModelPart> parts = collectParts(*scene, path, droppedParts);
    if (parts.empty())
        throw ToolError(quoted(path) + ": the file holds no faces with area");
    return parts;
}

} // namespace ostrelg

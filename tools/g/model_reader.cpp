#include "model_reader.h"

#include "args.h"
#include "errors.h"
#include "import_errors.h"
#include "model_parts.h"
#include "model_precheck.h"

#include "scene.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <fstream>

namespace ostrelg {

std::vector<ModelPart> readModel(const std::string& path, std::size_t& droppedParts) {
    precheckModel(path);

    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS,
                                aiComponent_NORMALS | aiComponent_TANGENTS_AND_BITANGENTS |
                                    aiComponent_TEXCOORDS | aiComponent_BONEWEIGHTS |
                                    aiComponent_ANIMATIONS | aiComponent_TEXTURES |
                                    aiComponent_LIGHTS | aiComponent_CAMERAS);
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene* scene =
        importer.ReadFile(path, aiProcess_RemoveComponent | aiProcess_Triangulate |
                                    aiProcess_SortByPType | aiProcess_ValidateDataStructure);
    if (scene == nullptr) {
        std::string head(64, '\0');
        std::ifstream in(path, std::ios::binary);
        in.read(&head[0], static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(in.gcount()));
        throw ToolError(quoted(path) + ": " +
                        libraryFailure(formatOf(path, head), importer.GetErrorString()));
    }
    if (scene->mRootNode == nullptr)
        throw ToolError(quoted(path) + ": the file holds no scene");

    std::vector<ModelPart> parts = collectParts(*scene, path, droppedParts);
    if (parts.empty())
        throw ToolError(quoted(path) + ": the file holds no faces with area");
    return parts;
}

} // namespace ostrelg

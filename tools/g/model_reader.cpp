#include "model_reader.h"

#include "args.h"
#include "errors.h"
#include "model_precheck.h"

#include "scene.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>

namespace ostrelg {

namespace {

class MeshCollector {
public:
    MeshCollector(const aiScene& scene, const std::string& path) : scene_(scene), path_(path) {}

    void visit(const aiNode& node, const aiMatrix4x4& parentFromNode, unsigned depth) {
        if (depth > OSTREL::detail::limits::maxDepth)
            fail("its node hierarchy is deeper than " +
                 std::to_string(OSTREL::detail::limits::maxDepth));
        for (unsigned i = 0; i < node.mNumMeshes; ++i) {
            unsigned m = node.mMeshes[i];
            if (m >= scene_.mNumMeshes)
                fail("a node uses mesh " + std::to_string(m) + " of " +
                     std::to_string(scene_.mNumMeshes));
            addMesh(*scene_.mMeshes[m], parentFromNode);
        }
        for (unsigned i = 0; i < node.mNumChildren; ++i)
            visit(*node.mChildren[i], parentFromNode * node.mChildren[i]->mTransformation,
                  depth + 1);
    }

    MeshBuilder& builder() { return builder_; }

private:
    [[noreturn]] void fail(const std::string& why) const {
        throw ToolError(quoted(path_) + ": " + why);
    }

    void addMesh(const aiMesh& mesh, const aiMatrix4x4& worldFromMesh) {
        // A mirroring transform turns the winding around; flip it back.
        bool mirrored = worldFromMesh.Determinant() < 0;
        std::vector<std::uint32_t> local(mesh.mNumVertices);
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            aiVector3D p = worldFromMesh * mesh.mVertices[v];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                fail("vertex " + std::to_string(v) + " of mesh '" + mesh.mName.C_Str() +
                     "' is not finite");
            local[v] = builder_.vertex(p.x, p.y, p.z);
            if (builder_.mesh().vertices.size() > OSTREL::detail::limits::maxMeshVertices)
                fail("more than " + std::to_string(OSTREL::detail::limits::maxMeshVertices) +
                     " vertices");
        }
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            if (face.mNumIndices < 3)
                continue; // a point or a line
            for (unsigned i = 0; i < face.mNumIndices; ++i)
                if (face.mIndices[i] >= mesh.mNumVertices)
                    fail("face " + std::to_string(f) + " uses vertex " +
                         std::to_string(face.mIndices[i]) + " of " +
                         std::to_string(mesh.mNumVertices));
            // Faces are triangulated by the importer; a fan covers any left over.
            for (unsigned i = 1; i + 1 < face.mNumIndices; ++i) {
                std::uint32_t a = local[face.mIndices[0]], b = local[face.mIndices[i]],
                              c = local[face.mIndices[i + 1]];
                if (mirrored)
                    std::swap(b, c);
                builder_.triangle(a, b, c);
            }
            if (builder_.mesh().triangleCount() > OSTREL::detail::limits::maxMeshTriangles)
                fail("more than " + std::to_string(OSTREL::detail::limits::maxMeshTriangles) +
                     " triangles");
        }
    }

    const aiScene& scene_;
    const std::string& path_;
    MeshBuilder builder_;
};

} // namespace

TriangleMesh readModel(const std::string& path, std::size_t& droppedTriangles) {
    precheckModel(path);

    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS,
                                aiComponent_NORMALS | aiComponent_TANGENTS_AND_BITANGENTS |
                                    aiComponent_COLORS | aiComponent_TEXCOORDS |
                                    aiComponent_BONEWEIGHTS | aiComponent_ANIMATIONS |
                                    aiComponent_TEXTURES | aiComponent_LIGHTS |
                                    aiComponent_CAMERAS | aiComponent_MATERIALS);
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene* scene =
        importer.ReadFile(path, aiProcess_RemoveComponent | aiProcess_Triangulate |
                                    aiProcess_SortByPType | aiProcess_ValidateDataStructure);
    if (scene == nullptr) {
        std::string why = importer.GetErrorString();
        throw ToolError(quoted(path) + ": cannot be imported: " +
                        (why.empty() ? "unknown format or unreadable file" : why));
    }
    if (scene->mRootNode == nullptr)
        throw ToolError(quoted(path) + ": the file holds no scene");

    MeshCollector collector(*scene, path);
    collector.visit(*scene->mRootNode, scene->mRootNode->mTransformation, 0);
    droppedTriangles = collector.builder().droppedTriangles();
    TriangleMesh mesh = collector.builder().take();
    if (mesh.triangleCount() == 0)
        throw ToolError(quoted(path) + ": the file holds no faces with area");
    return mesh;
}

} // namespace ostrelg

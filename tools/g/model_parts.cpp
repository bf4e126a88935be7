/*
 * Flattens an imported scene into a list of parts with a mesh, a name, a colour and, where
 * possible, a matrix, and can merge such a list into one mesh. collectParts starts PartCollector
 * at the root; visit carries the accumulated transform down the tree and addPart converts a mesh
 * each time a node uses it. A transform that is affine and invertible stays beside the mesh, while
 * others are baked into the vertices. mergeParts later applies the kept matrices. Both stages
 * reverse triangles under a mirroring transform, so that the winding stays consistent.
 */
#include "model_parts.h"

#include "args.h"
#include "errors.h"

#include <ostrel/format.h>

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>

namespace ostrelg {

namespace {

using Matrix = std::array<double, 16>;

// Row by row, for column vectors: the translation lands at indices 3, 7 and 11, the projective row
// at 12 to 15.
Matrix toMatrix(const aiMatrix4x4& m) {
    return {m.a1, m.a2, m.a3, m.a4, m.b1, m.b2, m.b3, m.b4,
            m.c1, m.c2, m.c3, m.c4, m.d1, m.d2, m.d3, m.d4};
}

// Determinant of the upper left 3x3 block; a negative value means the transform mirrors.
double determinant3(const Matrix& m) {
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

// i % 5 == 0 picks the diagonal 0, 5, 10, 15. The comparison is exact, so a matrix that is off by
// rounding is kept as a real one.
bool isIdentity(const Matrix& m) {
    for (int i = 0; i < 16; ++i)
        if (m[i] != (i % 5 == 0 ? 1.0 : 0.0))
            return false;
    return true;
}

bool isAffine(const Matrix& m) {
    return m[12] == 0 && m[13] == 0 && m[14] == 0 && m[15] == 1;
}

// Clamps before scaling, so values outside 0 to 1 cannot wrap in the byte: 0.5 gives 127.5 and
// rounds to 128, 1.7 gives 255.
std::uint8_t toByte(double unit) {
    double clamped = std::min(1.0, std::max(0.0, unit));
    return static_cast<std::uint8_t>(std::lround(clamped * 255.0));
}

// The material counts when the file gave it: the importer's stand-in is named
// "DefaultMaterial", and formats without materials leave the name empty.
std::optional<Rgb> materialColor(const aiScene& scene, const aiMesh& mesh) {
    // Tested before the material array is indexed; a mesh without a usable material has no colour.
    if (mesh.mMaterialIndex >= scene.mNumMaterials || scene.mMaterials == nullptr)
        return std::nullopt;
    const aiMaterial& material = *scene.mMaterials[mesh.mMaterialIndex];
    aiString name;
    if (material.Get(AI_MATKEY_NAME, name) != AI_SUCCESS || name.length == 0 ||
        std::string(name.C_Str()) == AI_DEFAULT_MATERIAL_NAME)
        return std::nullopt;
    aiColor4D diffuse;
    if (material.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) != AI_SUCCESS)
        return std::nullopt;
    if (!std::isfinite(diffuse.r) || !std::isfinite(diffuse.g) || !std::isfinite(diffuse.b))
        return std::nullopt;
    return Rgb{toByte(diffuse.r), toByte(diffuse.g), toByte(diffuse.b)};
}

std::optional<Rgb> vertexColorMean(const aiMesh& mesh) {
    if (!mesh.HasVertexColors(0) || mesh.mNumVertices == 0)
        return std::nullopt;
    double sum[3] = {0, 0, 0};
    std::size_t counted = 0;
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        const aiColor4D& c = mesh.mColors[0][v];
        // A vertex with a channel that is not finite is left out of both the sum and the count, so
        // it cannot spoil the mean.
        if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b))
            continue;
        sum[0] += std::min(1.0f, std::max(0.0f, c.r));
        sum[1] += std::min(1.0f, std::max(0.0f, c.g));
        sum[2] += std::min(1.0f, std::max(0.0f, c.b));
        ++counted;
    }
    if (counted == 0)
        return std::nullopt;
    double n = static_cast<double>(counted);
    return Rgb{toByte(sum[0] / n), toByte(sum[1] / n), toByte(sum[2] / n)};
}

// The importer names an unnamed glTF node or mesh by its place: "nodes[3]", "meshes[0]", an
// unnamed OBJ object "defaultobject", and a material that the file does not have
// "DefaultMaterial".
bool isStandIn(const std::string& name) {
    if (name == "defaultobject" || name == AI_DEFAULT_MATERIAL_NAME)
        return true;
    // The length test demands at least one digit, and the search must stop at the closing bracket:
    // "nodes[3]" matches, "nodes[]" and "nodes[3a]" do not.
    for (const char* prefix : {"nodes[", "meshes["}) {
        std::size_t n = std::char_traits<char>::length(prefix);
        if (name.size() > n + 1 && name.compare(0, n, prefix) == 0 && name.back() == ']' &&
            name.find_first_not_of("0123456789", n) == name.size() - 1)
            return true;
    }
    return false;
}

// Walks one scene and gathers its parts. It keeps references to the scene and the path, so both
// must outlive it; call visit once for the root, then take.
class PartCollector {
public:
    PartCollector(const aiScene& scene, const std::string& path) : scene_(scene), path_(path) {}

    // A node's own meshes come before its children, which fixes the order of the parts.
    // worldFromNode already includes this node's transformation. The depth limit also bounds the
    // recursion.
    void visit(const aiNode& node, const aiMatrix4x4& worldFromNode, unsigned depth) {
        if (depth > OSTREL::format::limits::maxDepth)
            fail("its node hierarchy is deeper than " +
                 std::to_string(OSTREL::format::limits::maxDepth));
        for (unsigned i = 0; i < node.mNumMeshes; ++i) {
            unsigned m = node.mMeshes[i];
            if (m >= scene_.mNumMeshes)
                fail("a node uses mesh " + std::to_string(m) + " of " +
                     std::to_string(scene_.mNumMeshes));
            addPart(node, *scene_.mMeshes[m], toMatrix(worldFromNode), i);
        }
        for (unsigned i = 0; i < node.mNumChildren; ++i)
            visit(*node.mChildren[i], worldFromNode * node.mChildren[i]->mTransformation,
                  depth + 1);
    }

    // Moves the list out, so a second call would not return the parts again; the dropped count
    // stays readable.
    std::vector<ModelPart> take() { return std::move(parts_); }
    std::size_t droppedParts() const { return droppedParts_; }

private:
    [[noreturn]] void fail(const std::string& why) const {
        throw ToolError(quoted(path_) + ": " + why);
    }

    // The node's name, else its mesh's, else its material's.
    std::string label(const aiNode& node, const aiMesh& mesh) const {
        std::string name = node.mName.C_Str();
        if (name.empty() || isStandIn(name))
            name = mesh.mName.C_Str();
        if ((name.empty() || isStandIn(name)) && mesh.mMaterialIndex < scene_.mNumMaterials) {
            aiString material;
            if (scene_.mMaterials[mesh.mMaterialIndex]->Get(AI_MATKEY_NAME, material) == AI_SUCCESS)
                name = material.C_Str();
        }
        return isStandIn(name) ? std::string() : name;
    }

    void addPart(const aiNode& node, const aiMesh& mesh, const Matrix& worldFromMesh,
                 unsigned meshOfNode) {
        // Comes first because the tests for singular and mirroring matrices mean nothing with NaN
        // or infinite entries.
        for (double e : worldFromMesh)
            if (!std::isfinite(e))
                fail("node " + quoted(label(node, mesh)) + " has a matrix that is not finite");
        ModelPart part;
        part.sourceName = label(node, mesh);
        // Only the node's own name is shared by its meshes.
        std::string nodeName = node.mName.C_Str();
        // A name taken from the mesh or material gets number 0, since it does not come from the
        // node.
        bool fromNode = !nodeName.empty() && !isStandIn(nodeName);
        part.meshOfNode = fromNode ? meshOfNode : 0;
        // A matrix can stay beside the mesh only if it is affine and invertible; a flattening or
        // projective one is multiplied into the vertices instead.
        bool bake = !isAffine(worldFromMesh) || isSingular(worldFromMesh);
        if (bake)
            part.baked = true;
        else if (!isIdentity(worldFromMesh))
            part.matrix = worldFromMesh;

        // A baked mirroring matrix turns the winding around; flip it back.
        bool flip = bake && determinant3(worldFromMesh) < 0;
        MeshBuilder builder;
        builder.reserve(mesh.mNumVertices, mesh.mNumFaces);
        // Maps the source mesh's vertex numbers to those the builder returns; the faces below go
        // through it.
        std::vector<std::uint32_t> local(mesh.mNumVertices);
        const Matrix& m = worldFromMesh;
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            double x = mesh.mVertices[v].x, y = mesh.mVertices[v].y, z = mesh.mVertices[v].z;
            if (bake) {
                double px = m[0] * x + m[1] * y + m[2] * z + m[3];
                double py = m[4] * x + m[5] * y + m[6] * z + m[7];
                double pz = m[8] * x + m[9] * y + m[10] * z + m[11];
                double w = m[12] * x + m[13] * y + m[14] * z + m[15];
                // Written as a negation so that NaN fails as well as zero and negative values. It
                // must precede the division by w.
                if (!(w > 0))
                    fail("node " + quoted(part.sourceName) +
                         ": its projective matrix puts vertex " + std::to_string(v) +
                         " behind the eye (w = " + std::to_string(w) + ")");
                x = px / w, y = py / w, z = pz / w;
            }
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
                fail("vertex " + std::to_string(v) + " of mesh " + quoted(part.sourceName) +
                     " is not finite");
            local[v] = builder.vertex(x, y, z);
        }
        if (builder.mesh().vertices.size() > OSTREL::format::limits::maxMeshVertices)
            fail("mesh " + quoted(part.sourceName) + " has more than " +
                 std::to_string(OSTREL::format::limits::maxMeshVertices) + " vertices");
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            if (face.mNumIndices < 3)
                continue; // a point or a line
            // All indices are checked before the fan uses them to index local.
            for (unsigned i = 0; i < face.mNumIndices; ++i)
                if (face.mIndices[i] >= mesh.mNumVertices)
                    fail("face " + std::to_string(f) + " of mesh " + quoted(part.sourceName) +
                         " uses vertex " + std::to_string(face.mIndices[i]) + " of " +
                         std::to_string(mesh.mNumVertices));
            // Faces are triangulated by the importer; a fan covers any left over.
            for (unsigned i = 1; i + 1 < face.mNumIndices; ++i) {
                // A quad 0, 1, 2, 3 gives the triangles 0 1 2 and 0 2 3; with flip they become 0 2
                // 1 and 0 3 2.
                std::uint32_t a = local[face.mIndices[0]], b = local[face.mIndices[i]],
                              c = local[face.mIndices[i + 1]];
                if (flip)
                    std::swap(b, c);
                builder.triangle(a, b, c);
            }
        }
        if (builder.mesh().triangleCount() > OSTREL::format::limits::maxMeshTriangles)
            fail("mesh " + quoted(part.sourceName) + " has more than " +
                 std::to_string(OSTREL::format::limits::maxMeshTriangles) + " triangles");
        part.droppedTriangles = builder.droppedTriangles();
        part.mesh = builder.take();
        // A mesh of points and lines, or one whose triangles were all dropped, ends here: it is
        // counted but yields no part.
        if (part.mesh.triangleCount() == 0) {
            ++droppedParts_;
            return;
        }
        // Vertex colours tint the material's colour (as glTF defines it); either alone is the
        // colour.
        std::optional<Rgb> tint = vertexColorMean(mesh), base = materialColor(scene_, mesh);
        // Multiplies the colours as fractions of 255, with 127 added to round: 128 and 200 give
        // 25727 / 255 = 100. A white tint leaves the base as it was.
        if (tint && base)
            for (int c = 0; c < 3; ++c)
                (*tint)[c] = static_cast<std::uint8_t>(((*tint)[c] * (*base)[c] + 127) / 255);
        part.color = tint ? tint : base;
        parts_.push_back(std::move(part));
    }

    const aiScene& scene_;
    const std::string& path_;
    std::vector<ModelPart> parts_;
    std::size_t droppedParts_ = 0;
};

} // namespace

// Judges the upper left 3x3 block alone, so translation and the projective row have no influence.
// Entries are expected to be finite.
bool isSingular(const std::array<double, 16>& m) {
    double s = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            s = std::max(s, std::fabs(m[4 * r + c]));
    if (s == 0)
        return true;
    // Scaled first, so that the test holds for matrices whose determinant leaves double range.
    Matrix unit = m;
    // A uniform scale of 1e-150 has a determinant of 1e-450, which underflows to 0; divided by its
    // largest entry it becomes the identity with determinant 1.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            unit[4 * r + c] /= s;
    // The limit is relative to the largest entry: a block with diagonal 1, 1, 1e-13 counts as
    // singular although its determinant is not 0.
    return std::fabs(determinant3(unit)) <= 1e-12;
}

std::vector<ModelPart> collectParts(const aiScene& scene, const std::string& path,
                                    std::size_t& droppedParts) {
    // The scene must have a root node, as it is dereferenced without a test. The root's own
    // transformation starts the product, at depth 0.
    PartCollector collector(scene, path);
    collector.visit(*scene.mRootNode, scene.mRootNode->mTransformation, 0);
    droppedParts = collector.droppedParts();
    return collector.take();
}

// Takes the parts by value so that a lone mesh can be moved out instead of copied.
TriangleMesh mergeParts(std::vector<ModelPart> parts, std::size_t& droppedTriangles) {
    // One part in its own frame is merged already.
    if (parts.size() == 1 && !parts[0].matrix) {
        droppedTriangles = parts[0].droppedTriangles;
        return std::move(parts[0].mesh);
    }
    MeshBuilder builder;
    // Totals are summed first so that the builder reserves room once for all parts.
    std::size_t vertices = 0, triangles = 0;
    for (const ModelPart& part : parts) {
        vertices += part.mesh.vertices.size();
        triangles += part.mesh.triangleCount();
    }
    builder.reserve(vertices, triangles);
    for (const ModelPart& part : parts) {
        // A part without a matrix, baked ones included, is already in place and gets the identity.
        // Only the first three rows are applied, which suffices because addPart keeps none but
        // affine matrices.
        const Matrix m =
            part.matrix.value_or(Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        // Kept matrices may mirror, as addPart reverses only baked meshes. With the diagonal -1,
        // 1, 1 the determinant is -1, and triangle a b c is added as a c b.
        bool flip = determinant3(m) < 0;
        std::vector<std::uint32_t> local;
        local.reserve(part.mesh.vertices.size());
        for (const auto& p : part.mesh.vertices)
            local.push_back(builder.vertex(m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3],
                                           m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7],
                                           m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11]));
        const auto& idx = part.mesh.indices;
        for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
            std::uint32_t a = local[idx[t]], b = local[idx[t + 1]], c = local[idx[t + 2]];
            if (flip)
                std::swap(b, c);
            builder.triangle(a, b, c);
        }
    }
    // The total joins the triangles dropped during this merge with those dropped when the parts
    // were built.
    droppedTriangles = builder.droppedTriangles();
    for (const ModelPart& part : parts)
        droppedTriangles += part.droppedTriangles;
    return builder.take();
}

} // namespace ostrelg

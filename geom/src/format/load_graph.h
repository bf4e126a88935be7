// The group structure of a loaded file: members in seq order, cycles, nesting depth, expansion
// size and the top-level objects. Everything here is iterative and linear in the number of
// members (plus the sort by seq), however deep or wide the file's groups are.
#pragma once

#include "affine.h"
#include "scene.h"

#include <cstdint>
#include <vector>

namespace OSTREL::detail {

// One row of the member table, resolved to object indices.
struct MemberRow {
    std::uint32_t parent = 0;
    std::uint32_t child = 0;
    std::int64_t seq = 0;
    CsgOp op = CsgOp::Union;
    std::uint32_t matrix = 0; // 1 + index into the matrices, 0 for none
};

// Gives every group its members in seq order from rows. Checks unique (parent, seq), the first
// member's op (union) and the members-per-group limit. Throws LoadError.
void attachMembers(Scene& scene, const std::vector<MemberRow>& rows,
                   const std::vector<Affine>& matrices);

// Refuses cycles and groups beyond the depth or expansion limits; fills Object::depth,
// Object::leafCount and Scene::topLevel. Throws LoadError.
void analyseGroups(Scene& scene);

} // namespace OSTREL::detail

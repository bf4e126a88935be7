// The selection flattened into a CSG program over leaf instances.
//
// The program is postfix code run on a stack of interval lists: a leaf pushes its intervals, a
// combine pops two lists and pushes their boolean. A group of many members, whatever their
// operations, becomes one member set: its members' code lies after the set's instruction, each
// piece ending with Return, and a BVH over the members' boxes picks the members a ray can meet,
// so a shot only runs those. That is enough for every operation: a member the ray misses adds
// nothing to a union and cuts nothing from a subtraction, and an intersection with it is empty.
#pragma once

#include "affine.h"
#include "bvh.h"
#include "member_grid.h"
#include "scene.h"
#include "selection.h"
#include "shapes.h"

#include <cstdint>
#include <vector>

namespace OSTREL::detail {

// One placed primitive: its canonical shape, the map into that shape's frame (whose transpose
// also takes the shape's normals back to world), and what a hit on its volume reports.
struct Leaf {
    Shape shape;
    Affine shapeFromWorld;
    // The linear part of shapeFromWorld is diagonal (a box's identity, a sphere's scale) and the
    // shape a primitive: the zero terms are skipped, which can change no more than the sign of a
    // zero coordinate.
    bool diagonal = false;
    // A unit vector maps into the shape's frame with its largest component well within the
    // range the solvers take unscaled (see directionExponent): its scaling can be skipped.
    bool unitNeedsNoScaling = false;
    // The solver a member of fixed form runs for this leaf, decided when the program is built:
    // a ball's or a box's on their own where the leaf is diagonal and needs no scaling.
    enum class Solver : std::uint8_t { Other, Ball, Box };
    Solver solver = Solver::Other;
    bool hasColor = false;
    std::uint8_t rgb[3] = {0, 0, 0};
    const char* name = "";

    // pointToShape and vectorToShape of a diagonal leaf.
    Vec3 pointToShapeDiagonal(Vec3 p) const {
        const auto& m = shapeFromWorld.m;
        return {m[0][0] * p.x + m[0][3], m[1][1] * p.y + m[1][3], m[2][2] * p.z + m[2][3]};
    }
    Vec3 vectorToShapeDiagonal(Vec3 v) const {
        const auto& m = shapeFromWorld.m;
        return {m[0][0] * v.x, m[1][1] * v.y, m[2][2] * v.z};
    }
    Vec3 pointToShape(Vec3 p) const {
        if (diagonal)
            return pointToShapeDiagonal(p);
        return shapeFromWorld.applyPoint(p);
    }
    Vec3 vectorToShape(Vec3 v) const {
        if (diagonal)
            return vectorToShapeDiagonal(v);
        return shapeFromWorld.applyVector(v);
    }
    // A normal of the shape's frame in world terms (not normalized).
    Vec3 normalToWorld(Vec3 n) const {
        const auto& m = shapeFromWorld.m;
        if (diagonal)
            return {m[0][0] * n.x, m[1][1] * n.y, m[2][2] * n.z};
        return shapeFromWorld.applyTransposed(n);
    }
};

// SkipIfEmpty stands before the right operand of an intersection or subtraction: when the left
// list on top is empty, so is the result, and the run goes on at `arg`, past the Combine.
enum class Opcode : std::uint8_t { PushLeaf, PushEmpty, Combine, MemberSet, Return, SkipIfEmpty };

struct Instruction {
    Opcode opcode = Opcode::Return;
    CsgOp op = CsgOp::Union; // Combine
    std::uint32_t arg = 0;   // PushLeaf: leaf; MemberSet: set; SkipIfEmpty: pc to go on at
};

// A member-set member whose code is a short fixed pattern over primitives with few intervals,
// run without the general machine: one leaf (`Leaf`), or `a op b` (`Pair`).
struct MemberForm {
    enum class Shape : std::uint8_t { General, Leaf, Pair };
    Shape shape = Shape::General;
    CsgOp op = CsgOp::Union;
    std::uint32_t a = 0, b = 0; // leaves
};

// The members of one group, folded left to right over those a ray meets. Runs of consecutive
// members with the same operation, child and matrix are one member here: each operation is
// idempotent.
struct MemberSetData {
    std::vector<std::uint32_t> memberStart; // pc of each member's code, in fold order
    std::vector<MemberForm> forms;          // per member, in fold order
    std::vector<CsgOp> ops;                 // per member, in fold order
    // intersectBefore[i]: 1 + the last member before i that intersects (0: none); one entry more
    // for the end of the fold. Empty when no member intersects.
    std::vector<std::uint32_t> intersectBefore;
    bool allUnion = true;
    std::vector<std::uint32_t> unbounded; // members with an infinite box: always run
    QuadBvh bvh;                          // over the bounded, non-empty members
    MemberGrid grid;                      // the same members, for nearest hits, where it pays
    std::vector<std::uint32_t> order;     // order[slot]: the member at a leaf slot of bvh
    // Per member, its box in bvh: a member is run only when the ray meets its own box, not only
    // a leaf of the tree that holds it, so that every query of the set runs the same members.
    std::vector<BvhBox> boxes;
    std::uint32_t after = 0; // pc that follows the members' code

    // 1 + the last intersecting member before member i (i == ops.size(): the end), 0 for none.
    std::uint32_t lastIntersectBefore(std::size_t i) const {
        return intersectBefore.empty() ? 0 : intersectBefore[i];
    }
};

struct Program {
    std::vector<Leaf> leaves;
    std::vector<Instruction> code; // the root's code starts at 0 and ends with Return
    std::vector<MemberSetData> sets;
    Bounds3 bounds;
    // The set of unions that is the whole program, or -1: the nearest-hit query walks its BVH
    // front to back.
    int rootSet = -1;
    // The set of unions and subtractions (not only unions) that is the whole program, or -1: the
    // nearest-hit query folds the members nearest along the ray first.
    // Or, when rootFewSet, the set of few members with intersections (and at most one
    // subtraction) that is the whole program: its nearest-hit query tests each member's box in
    // member order and folds those it meets one after another, without the set's BVH, sort or
    // batches.
    int rootCutSet = -1;
    bool rootFewSet = false;
    // For that set of few members: bit i for each unbounded member i; the members with a box
    // in its bvh, in member order; the bvh's bounds and those boxes' planes as doubles, by axis
    // and side: fewPlanes[(2 axis + 1 for hi) * fewStride + j] for the bounds (j = 0) and for
    // fewBoxMember[j - 1], fewStride their count rounded up to a multiple of four, the rest
    // empty boxes; fewWide when the processor tests them four at a time.
    std::uint32_t fewAlways = 0;
    std::vector<std::uint32_t> fewBoxMember;
    std::uint32_t fewStride = 0;
    std::vector<double> fewPlanes;
    bool fewWide = false;
};

// Flattens the objects (their union when several) with an explicit stack.
// Throws std::bad_alloc when memory runs out.
Program compileProgram(const Scene& scene, const PreparedMeshes& meshes,
                       const std::vector<std::uint32_t>& objects,
                       const ProgramOptions& options = {});

} // namespace OSTREL::detail

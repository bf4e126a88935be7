// Flattening the CSG tree of a selection into postfix code, depth first with an explicit stack.
#include "program.h"

#include "bounds.h"
#include "few_boxes.h"

#include <algorithm>
#include <cmath>

namespace OSTREL::detail {

namespace {

// The most members of a set whose shots test every member's box rather than walk its BVH.
constexpr std::size_t kFewSetMembers = 32;

struct Colour {
    bool has = false;
    std::uint8_t rgb[3] = {0, 0, 0};
};

// Whether every unit vector u has L u, L the linear part of `to` (whose inverse's is that of
// `from`), with its largest component between 2^-62 and 2^62, also as rounded: the bound below
// comes from the smallest singular value of L, at least 1 / |inverse|, with room for rounding.
bool unitNeedsNoScaling(const Affine& to, const Affine& from) {
    // Squared Frobenius norms, which bound the spectral ones from above.
    double squared = 0.0, inverseSquared = 0.0, offDiagonal = 0.0, smallestDiagonal = INFINITY;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            squared += to.m[r][c] * to.m[r][c];
            inverseSquared += from.m[r][c] * from.m[r][c];
            if (r != c)
                offDiagonal += std::fabs(to.m[r][c]);
            else
                smallestDiagonal = std::min(smallestDiagonal, std::fabs(to.m[r][c]));
        }
    if (!(squared < INFINITY) || !(inverseSquared < INFINITY))
        return false;
    // A diagonal map scales each component on its own: max |(L u)_i| >= min |L_ii| / sqrt(3).
    if (offDiagonal == 0.0)
        return smallestDiagonal >= 0x1p-60 && squared <= 0x1p120;
    // Else sums of products may cancel: keep to moderate scales (norms up to 2^20 each way),
    // where their rounding is far below the bound.
    return squared <= 0x1p40 && inverseSquared <= 0x1p40;
}

// Whether two members have the same operation, child and placement: the second of two such
// neighbours changes nothing, as union, intersection and subtraction are each idempotent.
bool sameMember(const Member& a, const Member& b) {
    if (a.op != b.op || a.child != b.child || a.hasMatrix != b.hasMatrix)
        return false;
    if (!a.hasMatrix)
        return true;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(a.parentFromChild.m[r][c] == b.parentFromChild.m[r][c]))
                return false;
    return true;
}

// Where a member of a frame sits: the world transform of the group it belongs to, and the colour
// of its path there. A frame's own members have context 0; a group inlined as a frame's first
// member brings its own.
struct Context {
    Affine worldFromObject;
    Colour colour;
};

struct Slot {
    const Member* member;
    std::uint32_t context;
};

// One group being flattened: which member comes next and what has been folded so far. A small
// group whose first member is a group folds that group's members first and then its own, so a
// chain of groups that each extend the one before (as a binary fold writes them) is one fold,
// whose members can form one member set however long the chain.
struct Frame {
    const Member* members = nullptr; // when slots is empty, the members are members[0, count)
    std::vector<Slot> slots;         // else these, after inlining and merging repeats
    std::vector<Context> contexts;
    std::size_t count = 0; // members to fold
    std::size_t next = 0;  // next member to enter
    bool inSet = false;    // the members form a member set
    std::uint32_t set = 0;
    std::vector<Bounds3> setBounds;
    Bounds3 folded;
    std::size_t skip = 0; // the SkipIfEmpty before the member being compiled (0: none)

    const Member& member(std::size_t i) const {
        return slots.empty() ? members[i] : *slots[i].member;
    }
    const Context& context(std::size_t i) const {
        return contexts[slots.empty() ? 0 : slots[i].context];
    }
};

class Compiler {
public:
    Compiler(const Scene& scene, const PreparedMeshes& meshes, Program& program,
             const ProgramOptions& options)
        : scene_(scene), meshes_(meshes), p_(program), options_(options) {}

    void run(const std::vector<Member>& root) {
        push(root.data(), root.size(), Affine::identity(), Colour{});
        Bounds3 finished;
        bool childDone = false;
        while (!frames_.empty()) {
            Frame& f = frames_.back();
            if (childDone) {
                afterMember(f, f.next - 1, finished);
                childDone = false;
                continue;
            }
            if (f.next == f.count) {
                if (f.count == 0)
                    p_.code.push_back({Opcode::PushEmpty, CsgOp::Union, 0});
                finished = f.folded;
                frames_.pop_back();
                childDone = true;
                continue;
            }
            const Member& m = f.member(f.next);
            const Context& context = f.context(f.next);
            ++f.next;
            const Object& child = scene_.objects[m.child];
            Affine worldFromChild =
                m.hasMatrix ? context.worldFromObject * m.parentFromChild : context.worldFromObject;
            Colour colour = context.colour;
            if (child.hasColor) {
                colour.has = true;
                std::copy(child.rgb, child.rgb + 3, colour.rgb);
            }
            if (f.inSet)
                p_.sets[f.set].memberStart[f.next - 1] = std::uint32_t(p_.code.size());
            else if (f.next > 1 && m.op != CsgOp::Union) {
                f.skip = p_.code.size();
                p_.code.push_back({Opcode::SkipIfEmpty, m.op, 0});
            }
            if (child.kind() == Kind::Group) {
                push(child.members.data(), child.members.size(), worldFromChild, colour);
            } else {
                finished = addLeaf(child, worldFromChild, colour);
                childDone = true;
            }
        }
        p_.bounds = finished;
        p_.code.push_back({Opcode::Return, CsgOp::Union, 0});
        if (!p_.sets.empty() && p_.code.front().opcode == Opcode::MemberSet) {
            const MemberSetData& set = p_.sets[p_.code.front().arg];
            if (set.after + 1 == p_.code.size()) {
                if (set.allUnion)
                    p_.rootSet = int(p_.code.front().arg);
                else if (set.intersectBefore.empty())
                    p_.rootCutSet = int(p_.code.front().arg); // its grid built by finishSet
                else if (foldsInOrder(set)) {
                    p_.rootCutSet = int(p_.code.front().arg);
                    p_.rootFewSet = true;
                    markReach(p_.sets[p_.code.front().arg], p_);
                }
            }
        }
    }

private:
    void push(const Member* members, std::size_t count, const Affine& worldFromObject,
              Colour colour) {
        Frame f;
        f.members = members;
        f.count = count;
        f.contexts.push_back({worldFromObject, colour});
        // The chain of first members that are groups with members of their own, through groups
        // too small for a member set of their own (a large group keeps its members as they are,
        // so that a union of many parts stays a union).
        struct Level {
            const Member* members;
            std::size_t count;
            std::uint32_t context;
        };
        std::vector<Level> chain{{members, count, 0}};
        while (chain.back().count > 0 && chain.back().count < options_.memberSetMinMembers) {
            const Member& first = chain.back().members[0];
            const Object& child = scene_.objects[first.child];
            if (child.kind() != Kind::Group || child.members.empty())
                break;
            Context c = f.contexts[chain.back().context];
            if (first.hasMatrix)
                c.worldFromObject = c.worldFromObject * first.parentFromChild;
            if (child.hasColor) {
                c.colour.has = true;
                std::copy(child.rgb, child.rgb + 3, c.colour.rgb);
            }
            f.contexts.push_back(c);
            chain.push_back(
                {child.members.data(), child.members.size(), std::uint32_t(f.contexts.size() - 1)});
        }
        std::size_t firstRepeat = 1;
        while (firstRepeat < count && !sameMember(members[firstRepeat - 1], members[firstRepeat]))
            ++firstRepeat;
        if (chain.size() > 1 || firstRepeat < count) {
            // The innermost group's members, then each enclosing group's after its first.
            for (std::size_t level = chain.size(); level-- > 0;) {
                const Level& l = chain[level];
                for (std::size_t i = level + 1 == chain.size() ? 0 : 1; i < l.count; ++i) {
                    const Slot slot{&l.members[i], l.context};
                    if (!f.slots.empty() && f.slots.back().context == slot.context &&
                        sameMember(*f.slots.back().member, *slot.member))
                        continue;
                    f.slots.push_back(slot);
                }
            }
            f.count = f.slots.size();
        }
        if (f.count >= options_.memberSetMinMembers) {
            f.inSet = true;
            f.set = std::uint32_t(p_.sets.size());
            p_.sets.emplace_back();
            MemberSetData& set = p_.sets.back();
            set.memberStart.resize(f.count);
            set.ops.resize(f.count);
            std::uint32_t lastIntersect = 0;
            for (std::size_t i = 0; i < f.count; ++i) {
                // The fold starts from nothing, which the first member joins.
                CsgOp op = i == 0 ? CsgOp::Union : f.member(i).op;
                set.ops[i] = op;
                set.allUnion = set.allUnion && op == CsgOp::Union;
                if (op == CsgOp::Intersect && set.intersectBefore.empty())
                    set.intersectBefore.assign(f.count + 1, 0);
                if (!set.intersectBefore.empty())
                    set.intersectBefore[i] = lastIntersect;
                if (op == CsgOp::Intersect)
                    lastIntersect = std::uint32_t(i + 1);
            }
            if (!set.intersectBefore.empty())
                set.intersectBefore[f.count] = lastIntersect;
            f.setBounds.resize(f.count);
            p_.code.push_back({Opcode::MemberSet, CsgOp::Union, f.set});
        }
        frames_.push_back(std::move(f));
    }

    Bounds3 addLeaf(const Object& object, const Affine& worldFromObject, Colour colour) {
        Leaf leaf;
        Affine objectFromShape;
        leaf.shape = canonicalShape(object, scene_, meshes_, objectFromShape);
        Affine worldFromShape = worldFromObject * objectFromShape;
        leaf.shapeFromWorld = worldFromShape.inverse();
        const auto& m = leaf.shapeFromWorld.m;
        // Not for meshes: their walk and crossing tests are kept to the full map.
        leaf.diagonal = hasFewIntervals(leaf.shape.kind) && m[0][1] == 0.0 && m[0][2] == 0.0 &&
                        m[1][0] == 0.0 && m[1][2] == 0.0 && m[2][0] == 0.0 && m[2][1] == 0.0;
        leaf.unitNeedsNoScaling = unitNeedsNoScaling(leaf.shapeFromWorld, worldFromShape);
        if (leaf.diagonal && leaf.unitNeedsNoScaling) {
            const Kind kind = leaf.shape.kind;
            if (kind == Kind::Sphere || kind == Kind::Ellipsoid)
                leaf.solver = Leaf::Solver::Ball;
            else if (kind == Kind::Box)
                leaf.solver = Leaf::Solver::Box;
        }
        leaf.hasColor = colour.has;
        std::copy(colour.rgb, colour.rgb + 3, leaf.rgb);
        leaf.name = object.name.c_str();
        p_.code.push_back({Opcode::PushLeaf, CsgOp::Union, std::uint32_t(p_.leaves.size())});
        p_.leaves.push_back(leaf);
        return shapeBounds(leaf.shape, worldFromShape);
    }

    void afterMember(Frame& f, std::size_t i, const Bounds3& b) {
        CsgOp op = f.member(i).op;
        f.folded = i == 0 ? b : combineBounds(op, f.folded, b);
        if (f.inSet) {
            p_.code.push_back({Opcode::Return, CsgOp::Union, 0});
            f.setBounds[i] = b;
            if (i + 1 == f.count)
                finishSet(f);
        } else if (i > 0) {
            p_.code.push_back({Opcode::Combine, op, 0});
            if (f.skip != 0) {
                p_.code[f.skip].arg = std::uint32_t(p_.code.size());
                f.skip = 0;
            }
        }
    }

    // Whether a set is small enough for a shot to test every member's box in order, and cut
    // by at most one member, so that no run of cuts waits to be cut at once.
    static bool foldsInOrder(const MemberSetData& set) {
        return set.ops.size() <= kFewSetMembers &&
               std::count(set.ops.begin(), set.ops.end(), CsgOp::Subtract) <= 1;
    }

    // The boxes of the set of few members `set` that is the whole program p, as p keeps them:
    // the bounds of its tree first, then the members' boxes.
    static void markReach(const MemberSetData& set, Program& p) {
        for (std::size_t i = 0; i < set.boxes.size(); ++i)
            if (!set.boxes[i].empty())
                p.fewBoxMember.push_back(std::uint32_t(i));
        const std::size_t n = (p.fewBoxMember.size() + 4) / 4 * 4;
        p.fewStride = std::uint32_t(n);
        p.fewWide = fewBoxesWideUsable();
        p.fewPlanes.assign(6 * n, 0.0);
        for (std::size_t j = 0; j < n; ++j) {
            // An empty box after the last, which no line enters.
            const BvhBox box = j == 0                       ? set.bvh.rootBox()
                               : j <= p.fewBoxMember.size() ? set.boxes[p.fewBoxMember[j - 1]]
                                                            : BvhBox{};
            for (int a = 0; a < 3; ++a) {
                p.fewPlanes[std::size_t(2 * a) * n + j] = box.lo[a];
                p.fewPlanes[std::size_t(2 * a + 1) * n + j] = box.hi[a];
            }
        }
        for (std::uint32_t m : set.unbounded)
            p.fewAlways |= 1u << m;
    }

    void finishSet(Frame& f) {
        MemberSetData& set = p_.sets[f.set];
        set.after = std::uint32_t(p_.code.size());
        std::vector<BvhPrim> prims;
        for (std::size_t i = 0; i < f.setBounds.size(); ++i) {
            const Bounds3& b = f.setBounds[i];
            if (isEmpty(b))
                continue; // never met: adds nothing, cuts nothing, and empties an intersection
            if (!isFiniteBox(b)) {
                set.unbounded.push_back(std::uint32_t(i));
                continue;
            }
            BvhPrim prim;
            prim.box = BvhBox::fromDouble(b.lo, b.hi);
            prim.id = std::uint32_t(i);
            prims.push_back(prim);
        }
        if (!prims.empty()) {
            // A set of unions finds its nearest hits through the grid, and so does a set of
            // unions and subtractions that is the whole program (the outermost frame, whose
            // code starts the program).
            const bool wholeProgram = frames_.size() == 1 &&
                                      p_.code.front().opcode == Opcode::MemberSet &&
                                      p_.code.front().arg == f.set;
            if (set.allUnion || (wholeProgram && set.intersectBefore.empty()))
                set.grid = MemberGrid::build(prims);
            set.boxes.resize(set.ops.size());
            for (const BvhPrim& prim : prims)
                set.boxes[prim.id] = prim.box;
            Bvh tree = Bvh::build(std::move(prims), 1); // a member costs more than a box test
            set.bvh = QuadBvh(tree);
            set.order = tree.takeOrder();
        }
        std::vector<Bounds3>().swap(f.setBounds);
    }

    const Scene& scene_;
    const PreparedMeshes& meshes_;
    Program& p_;
    const ProgramOptions& options_;
    std::vector<Frame> frames_;
};

// Recognises the member code at pc when it is one of the fixed patterns of MemberForm.
MemberForm formAt(const Program& p, std::uint32_t pc) {
    MemberForm form;
    const Instruction* c = p.code.data() + pc;
    auto fewLeaf = [&](const Instruction& in) {
        return in.opcode == Opcode::PushLeaf && hasFewIntervals(p.leaves[in.arg].shape.kind);
    };
    if (fewLeaf(c[0]) && c[1].opcode == Opcode::Return) {
        form.shape = MemberForm::Shape::Leaf;
        form.a = c[0].arg;
    } else if (fewLeaf(c[0]) && fewLeaf(c[1]) && c[2].opcode == Opcode::Combine &&
               c[2].op == CsgOp::Union && c[3].opcode == Opcode::Return) {
        form.shape = MemberForm::Shape::Pair;
        form.a = c[0].arg;
        form.b = c[1].arg;
    } else if (fewLeaf(c[0]) && c[1].opcode == Opcode::SkipIfEmpty && fewLeaf(c[2]) &&
               c[3].opcode == Opcode::Combine && c[3].op == c[1].op &&
               c[4].opcode == Opcode::Return && c[1].arg == pc + 4) {
        form.shape = MemberForm::Shape::Pair;
        form.op = c[3].op;
        form.a = c[0].arg;
        form.b = c[2].arg;
    }
    return form;
}

} // namespace

Program compileProgram(const Scene& scene, const PreparedMeshes& meshes,
                       const std::vector<std::uint32_t>& objects, const ProgramOptions& options) {
    Program program;
    std::uint64_t leaves = 0;
    for (std::uint32_t o : objects)
        leaves += std::max<std::uint64_t>(scene.objects[o].leafCount, 1);
    program.leaves.reserve(std::size_t(std::min<std::uint64_t>(leaves, 1u << 16)));
    // The selection is the union of its objects: a group over them without matrices or colour.
    std::vector<Member> root(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i)
        root[i].child = objects[i];
    Compiler(scene, meshes, program, options).run(root);
    for (MemberSetData& set : program.sets)
        for (std::uint32_t pc : set.memberStart)
            set.forms.push_back(formAt(program, pc));
    return program;
}

} // namespace OSTREL::detail

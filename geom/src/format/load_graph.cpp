/*
 * Turns flat member rows into ordered groups and then checks the graph they form. attachMembers
 * must run first, because analyseGroups walks the member lists it fills. The walk keeps its own
 * stack instead of recursing, finishes the children before their group, and so can derive depth
 * and leaf count from values already final. Both report bad input by throwing LoadError, which may
 * leave the scene partly filled.
 */
#include "load_graph.h"

#include "loader.h"

#include <algorithm>
#include <string>

namespace OSTREL::detail {

namespace {

std::string memberSubject(const Scene& scene, const MemberRow& row) {
    return "member '" + scene.objects[row.parent].name + "' seq " + std::to_string(row.seq);
}

[[noreturn]] void cycleFault(const Scene& scene, const std::vector<std::uint32_t>& path) {
    // path runs from the object met again, through the groups on the way, back to it.
    constexpr std::size_t maxShown = 10;
    // Shows at most ten names. With 12 entries it prints entries 0 to 8, then "...", then jumps to
    // entry 11, which equals the first, so the loop visibly closes.
    std::string text;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path.size() > maxShown && i == maxShown - 1) {
            text += " -> ...";
            i = path.size() - 1;
        }
        text += (i == 0 ? "'" : " -> '") + scene.objects[path[i]].name + "'";
    }
    throw LoadError("member: cycle " + text + " (a group may not contain itself)");
}

} // namespace

void attachMembers(Scene& scene, const std::vector<MemberRow>& rows,
                   const std::vector<Affine>& matrices) {
    // Bucket the rows by parent (counting sort), then order each bucket by seq.
    std::vector<std::uint64_t> start(scene.objects.size() + 1, 0);
    // Counts go one slot beyond the parent, so that the running sum below turns them into start
    // positions. Every parent must be a valid object index.
    for (const MemberRow& row : rows)
        ++start[row.parent + 1];
    for (std::size_t i = 0; i < scene.objects.size(); ++i) {
        // At this point start[i + 1] is still the plain count of group i; the addition below makes
        // it an end position, so the limit has to be tested first.
        if (start[i + 1] > limits::maxMembersPerGroup)
            throw LoadError(
                "group '" + scene.objects[i].name + "': " + std::to_string(start[i + 1]) +
                " members, more than the limit of " + std::to_string(limits::maxMembersPerGroup));
        // Parents 0, 2, 2 among three objects give 0, 1, 0, 2 and, summed, 0, 1, 1, 3: group 2
        // owns order[1] and order[2], and object 1 owns nothing.
        start[i + 1] += start[i];
    }
    std::vector<std::uint32_t> order(rows.size());
    {
        // A separate copy serves as the write cursors, since start must keep the bucket limits for
        // the loop below.
        std::vector<std::uint64_t> fill(start.begin(), start.end() - 1);
        for (std::size_t r = 0; r < rows.size(); ++r)
            order[fill[rows[r].parent]++] = static_cast<std::uint32_t>(r);
    }

    for (std::size_t g = 0; g < scene.objects.size(); ++g) {
        auto first = order.begin() + static_cast<std::ptrdiff_t>(start[g]);
        auto last = order.begin() + static_cast<std::ptrdiff_t>(start[g + 1]);
        if (first == last)
            continue;
        // The sort need not be stable: equal seq values within a group are refused right after it,
        // where sorting has made them neighbours.
        std::sort(first, last,
                  [&](std::uint32_t a, std::uint32_t b) { return rows[a].seq < rows[b].seq; });
        for (auto it = first + 1; it != last; ++it)
            if (rows[*it].seq == rows[*(it - 1)].seq)
                throw LoadError(memberSubject(scene, rows[*it]) + " appears twice");
        const MemberRow& head = rows[*first];
        if (head.op != CsgOp::Union)
            throw LoadError(memberSubject(scene, head) +
                            ": the first member's op must be union, got " + opName(head.op));

        std::vector<Member>& members = scene.objects[g].members;
        members.reserve(static_cast<std::size_t>(last - first));
        for (auto it = first; it != last; ++it) {
            const MemberRow& row = rows[*it];
            Member m;
            m.op = row.op;
            m.child = row.child;
            m.hasMatrix = row.matrix != 0;
            if (m.hasMatrix)
                m.parentFromChild = matrices[row.matrix - 1];
            members.push_back(m);
        }
    }
}

// Depth-first walk in which a group is Unseen, then OnPath while its members are visited, then
// Done. A group shared by several parents is walked once and its results reused.
void analyseGroups(Scene& scene) {
    enum : std::uint8_t { Unseen, OnPath, Done };
    const std::size_t n = scene.objects.size();
    std::vector<std::uint8_t> state(n, Unseen);
    for (std::size_t i = 0; i < n; ++i) {
        Object& o = scene.objects[i];
        // Solids are finished from the start with one leaf and depth 0, so only groups ever enter
        // the path.
        if (o.kind() != Kind::Group) {
            o.leafCount = 1;
            o.depth = 0;
            state[i] = Done;
        }
    }

    struct Frame {
        std::uint32_t group;
        std::size_t next; // next member to visit
    };
    std::vector<Frame> path; // only groups; never longer than maxDepth + 1
    for (std::size_t root = 0; root < n; ++root) {
        if (state[root] != Unseen)
            continue;
        path.push_back({static_cast<std::uint32_t>(root), 0});
        state[root] = OnPath;
        while (!path.empty()) {
            Frame& top = path.back();
            Object& group = scene.objects[top.group];
            if (top.next < group.members.size()) {
                std::uint32_t child = group.members[top.next++].child;
                // Meeting a group that is still on the path means it contains itself. For A -> B
                // -> C -> B the search finds B, and the reported cycle is B, C, B without A.
                if (state[child] == OnPath) {
                    std::vector<std::uint32_t> cycle;
                    auto from = std::find_if(path.begin(), path.end(),
                                             [&](const Frame& f) { return f.group == child; });
                    for (auto it = from; it != path.end(); ++it)
                        cycle.push_back(it->group);
                    cycle.push_back(child);
                    cycleFault(scene, cycle);
                }
                if (state[child] == Unseen) {
                    // Every group on the path lies inside the one before it.
                    if (path.size() >= limits::maxDepth)
                        throw LoadError("group '" + scene.objects[path.front().group].name +
                                        "' nests deeper than the limit of " +
                                        std::to_string(limits::maxDepth) + " levels");
                    // This push may reallocate path and leave top dangling, so the member index
                    // was advanced before it and the loop starts over after it.
                    path.push_back({child, 0});
                    state[child] = OnPath;
                }
                continue;
            }

            // All members are done: sum the leaves (saturating just above the limit).
            std::uint64_t leaves = 0;
            std::uint32_t depth = 0;
            for (const Member& m : group.members) {
                const Object& c = scene.objects[m.child];
                // The sum stops at one above the limit, so nested sharing cannot overflow it. A
                // group that uses a three-leaf group twice counts 6.
                leaves = std::min(leaves + c.leafCount, limits::maxLeavesPerObject + 1);
                depth = std::max(depth, c.depth);
            }
            // A group of solids has depth 1, and so has a group without members, whose leaf count
            // is 0.
            group.depth = depth + 1;
            group.leafCount = leaves;
            // The path length alone does not bound the depth: a short path can reach a Done group
            // that is itself deep, and only this sum sees it.
            if (group.depth > limits::maxDepth)
                throw LoadError("group '" + group.name + "' nests deeper than the limit of " +
                                std::to_string(limits::maxDepth) + " levels");
            if (leaves > limits::maxLeavesPerObject)
                throw LoadError("group '" + group.name + "' expands to more than " +
                                std::to_string(limits::maxLeavesPerObject) +
                                " solids (a shared member counts each time it is used)");
            state[top.group] = Done;
            path.pop_back();
        }
    }

    // Whatever no group uses as a member is top level, listed in object order. This includes
    // groups without members and solids that stand alone.
    std::vector<bool> isMember(n, false);
    for (const Object& o : scene.objects)
        for (const Member& m : o.members)
            isMember[m.child] = true;
    scene.topLevel.clear();
    for (std::size_t i = 0; i < n; ++i)
        if (!isMember[i])
            scene.topLevel.push_back(static_cast<std::uint32_t>(i));
}

} // namespace OSTREL::detail

// Shooting rays through a compiled selection: run the program on a stack of interval lists, clip
// the result to t >= 0 and report it.
#include "selection.h"

#include "csg.h"
#include "few_boxes.h"
#include "hit.h"
#include "mesh_accel.h"
#include "primitive_intervals.h"
#include "program.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <memory_resource>
#include <new>
#include <vector>

namespace OSTREL::detail {

namespace {

// Marks a normal that is already in world terms (a cut face at the ray origin).
constexpr std::uint32_t kWorldFrame = 0xffffffffu;

// The caller's ray and the unit direction it is shot along.
struct Ray {
    Vec3 origin, dir, unit;
    // |dir| = big * scaledLength, kept apart: the product overflows for a dir beyond DBL_MAX.
    double big, scaledLength;

    // A distance along unit, in units of dir.
    double inUnitsOfDir(double t) const {
        double length = big * scaledLength;
        if (length == 1.0)
            return t;
        return std::isfinite(length) ? t / length : t / big / scaledLength;
    }
};

// A member set being folded: candidates_[candStart + next] is the next member met, and the
// list at segments_[running] is the fold so far, from its `lead`th interval on (an intersection
// drops the fold's first intervals by moving its start). The subtrahends of a run of
// subtractions wait on the stack above it, `batch` of them, and are cut away together.
struct SetFrame {
    std::uint32_t set;
    std::uint32_t candStart;
    std::uint32_t next;
    std::uint32_t running;
    std::uint32_t prev;  // 1 + the last member met, 0 before the first
    std::uint32_t batch; // subtrahends waiting above the fold
    std::uint32_t lead;  // intervals at the start of the fold's segment that are not in it
    bool separated;      // the fold's intervals are sorted with gaps between them
    bool thick;          // and known to hold no sliver of positive length (csg.h)
    bool inTree;         // the fold is held in the machine's tree of this frame's depth
};

// A fold of unions, its disjoint intervals keyed by entry: uniting a member replaces the stretch
// the member reaches, without moving the intervals beyond it as a list must.
using FoldTree = std::pmr::map<double, Interval>;

// The trees of a shot's folds, one per depth of nested member sets, and the memory of their
// nodes: blocks that grow geometrically and are given back at the end of the shot, so that a
// shot allocates a logarithmic number of times however many intervals its trees take.
struct FoldTrees {
    std::pmr::monotonic_buffer_resource memory{64 * sizeof(FoldTree::value_type) * 2};
    std::vector<FoldTree> byDepth;
};

// Intervals of the fold beyond the stretch a union reaches, from which the fold moves into a
// tree rather than move them: members met against the order of the line (a union written far
// side first) would otherwise move the whole fold once each.
constexpr std::size_t kTreeTail = 64;

// A member met by a ray, and where the ray enters its box.
struct NearEntry {
    double t;
    std::uint32_t member;
};

// Per-shot working memory; lives on the caller's stack and spills to the heap only for long
// lists or deep nesting.
class Machine {
public:
    Machine(const Program& p, Vec3 origin, Vec3 dir) : p_(p), origin_(origin), dir_(dir) {}

    // Runs the code from pc to its Return; leaves one list on top of the stack. `base`: the
    // set frames open below the code, which its Return leaves as they are.
    void run(std::uint32_t pc) { run(pc, frames_.size()); }
    void run(std::uint32_t pc, std::size_t base) {
        for (;;) {
            const Instruction& in = p_.code[pc];
            switch (in.opcode) {
            case Opcode::PushLeaf: {
                segments_.push_back(std::uint32_t(lists_.size()));
                const Leaf& leaf = p_.leaves[in.arg];
                shapeIntervals(leaf.shape, leaf.pointToShape(origin_), leaf.vectorToShape(dir_),
                               in.arg, lists_);
                ++pc;
                break;
            }
            case Opcode::PushEmpty:
                segments_.push_back(std::uint32_t(lists_.size()));
                ++pc;
                break;
            case Opcode::Combine:
                combineTop(in.op);
                ++pc;
                break;
            case Opcode::SkipIfEmpty:
                pc = topSize() == 0 ? in.arg : pc + 1;
                break;
            case Opcode::MemberSet: {
                std::uint32_t start = std::uint32_t(candidates_.size());
                collect(p_.sets[in.arg], -INFINITY, INFINITY);
                pc = beginSet(in.arg, start);
                break;
            }
            case Opcode::Return: {
                if (frames_.size() == base)
                    return;
                foldMember(frames_.back());
                pc = advance();
                break;
            }
            }
        }
    }

    // Folds the set that is the whole program over the members in candidates_ from `start` on;
    // leaves its list on top.
    void foldRootSet(std::uint32_t set, std::uint32_t start) {
        const std::size_t base = frames_.size();
        run(beginSet(set, start), base);
    }

    // Gathers into candidates_ the members of `set` whose boxes the line enters first, up to
    // `k` of them by entry, and every unbounded member. Answers a distance at or before which
    // every member left out enters its box, or INFINITY when none met was left out.
    double collectNearest(const MemberSetData& set, std::size_t k) {
        for (std::uint32_t m : set.unbounded)
            candidates_.push_back(m);
        SmallVector<NearEntry, 16> nearest; // a heap by entry
        auto later = [](const NearEntry& x, const NearEntry& y) { return x.t < y.t; };
        // Keeps member m, whose box the line enters at t, when it is among the k nearest so far.
        auto offer = [&](std::uint32_t m, double t, double& tMax) {
            if (nearest.size() == k) {
                if (!(t < nearest[0].t))
                    return;
                std::pop_heap(nearest.begin(), nearest.end(), later);
                nearest.pop_back();
            }
            nearest.push_back({t, m});
            std::push_heap(nearest.begin(), nearest.end(), later);
            if (nearest.size() == k)
                tMax = nearest[0].t; // only nearer members matter now
        };
        double limit = INFINITY;
        if (set.grid.empty() || !set.grid.walk(origin_, dir_, -INFINITY, limit, offer)) {
            const BvhRay ray(origin_, dir_);
            set.bvh.traverse(ray, -INFINITY, limit,
                             [&](std::uint32_t first, std::uint32_t count, double& tMax) {
                                 for (std::uint32_t i = first; i < first + count; ++i) {
                                     std::uint32_t m = set.order[i];
                                     double t;
                                     if (ray.hits(set.boxes[m], -INFINITY, tMax, t))
                                         offer(m, t, tMax);
                                 }
                             });
        }
        for (const NearEntry& e : nearest)
            candidates_.push_back(e.member);
        return nearest.size() == k ? nearest[0].t : INFINITY;
    }

    // Like run(pc), but when the code is one mesh leaf, only the first interval that ends beyond
    // tMin is looked for: the mesh's BVH need not walk the whole line.
    void runNearest(std::uint32_t pc, double tMin) {
        const Instruction& in = p_.code[pc];
        if (in.opcode == Opcode::PushLeaf && p_.code[pc + 1].opcode == Opcode::Return) {
            const Leaf& leaf = p_.leaves[in.arg];
            if (leaf.shape.kind == Kind::Mesh && leaf.shape.mesh.accel) {
                std::size_t first = lists_.size();
                segments_.push_back(std::uint32_t(first));
                Vec3 d = leaf.shapeFromWorld.applyVector(dir_);
                int k = directionExponent(d);
                leaf.shape.mesh.accel->nearest(leaf.shapeFromWorld.applyPoint(origin_),
                                               scaledBy(d, k), scaledDistance(tMin, -k), INFINITY,
                                               lists_);
                unscaleDistances(lists_.begin() + first, lists_.begin() + lists_.size(), k);
                for (std::size_t i = first; i < lists_.size(); ++i)
                    lists_[i].leafIn = lists_[i].leafOut = lists_[i].owner = in.arg;
                return;
            }
        }
        run(pc);
    }

    // Members of the set whose boxes the segment [tMin, tMax] of the line meets.
    void collect(const MemberSetData& set, double tMin, double tMax) {
        for (std::uint32_t m : set.unbounded)
            candidates_.push_back(m);
        BvhRay ray(origin_, dir_);
        set.bvh.traverse(ray, tMin, tMax, [&](std::uint32_t first, std::uint32_t count, double&) {
            for (std::uint32_t i = first; i < first + count; ++i) {
                double t;
                if (ray.hits(set.boxes[set.order[i]], tMin, tMax, t))
                    candidates_.push_back(set.order[i]);
            }
        });
    }

    Vec3 origin() const { return origin_; }
    Vec3 dir() const { return dir_; }

    const Interval* top() const { return lists_.begin() + segments_[segments_.size() - 1]; }
    std::size_t topSize() const { return lists_.size() - segments_[segments_.size() - 1]; }
    void pop() {
        lists_.resize(segments_.back());
        segments_.pop_back();
    }

    IntervalList lists_;
    SmallVector<std::uint32_t, 32> segments_;
    SmallVector<SetFrame, 8> frames_;
    SmallVector<std::uint32_t, 64> candidates_;

private:
    // Starts folding `set` over the members in candidates_ from `start` on, with nothing folded
    // yet on top: answers the pc to run next.
    [[gnu::noinline]] std::uint32_t beginSet(std::uint32_t set, std::uint32_t start) {
        segments_.push_back(std::uint32_t(lists_.size())); // the fold so far: nothing
        if (candidates_.size() == start)
            return p_.sets[set].after; // nothing met: every member adds or keeps nothing
        // Fold in member order whatever order the BVH found them in: ties go left. A few (the
        // common case) are sorted in place, without the general sort's calls.
        std::uint32_t* first = candidates_.begin() + start;
        std::uint32_t* last = candidates_.end();
        if (last - first <= 16) {
            for (std::uint32_t* i = first + 1; i < last; ++i) {
                const std::uint32_t v = *i;
                if (v < *first) {
                    // Found far side first (the tree walks front to back): before all so far.
                    std::copy_backward(first, i, i + 1);
                    *first = v;
                    continue;
                }
                std::uint32_t* j = i;
                for (; j[-1] > v; --j)
                    *j = j[-1];
                *j = v;
            }
        } else {
            std::sort(first, last);
        }
        frames_.push_back(
            {set, start, 0, std::uint32_t(segments_.size() - 1), 0, 0, 0, true, true, false});
        return advance();
    }

    // Folds the member just run (its list on top) into the fold of the innermost set.
    [[gnu::noinline]] void foldMember(SetFrame& f) {
        const MemberSetData& set = p_.sets[f.set];
        std::uint32_t member = candidates_[f.candStart + f.next];
        CsgOp op = set.ops[member];
        f.prev = member + 1;
        ++f.next;
        if (op == CsgOp::Subtract) {
            if (topSize() == 0)
                pop(); // cuts nothing
            else
                ++f.batch;
            return;
        }
        if (op == CsgOp::Union) {
            uniteTop(f);
            return;
        }
        intersectTop(f);
    }

    // Intersects the fold of f with the top list. A separated fold and a separated member leave
    // a separated, thick list (the pieces kept lie within the fold's intervals and within the
    // member's, and the merge drops every sliver it makes), trimmed mostly in place: the
    // intervals kept as they are must be no slivers, which is checked unless the fold is known
    // thick (unions leave that unknown). Otherwise the two are merged: an intersection leaves a
    // part of each interval it keeps, in order, but may leave two of them touching, so whether
    // gaps remain is seen in what it leaves.
    [[gnu::noinline]] void intersectTop(SetFrame& f) {
        const std::size_t b = segments_.back(), end = lists_.size();
        const std::size_t seg = segments_[segments_.size() - 2], a = seg + f.lead;
        if (f.separated && separated(b, end)) {
            const std::size_t na = b - a, nb = end - b;
            lists_.reserve(end + na + nb);
            Interval* base = lists_.begin();
            const InPlaceIntersection r =
                intersectInPlace(base + a, na, base + b, nb, base + end, f.thick);
            if (r.done) {
                // What the member's later intervals kept follows the first run; it fits below
                // `end`.
                const std::size_t start = a + r.first, n = r.kept + r.rest;
                std::memmove(static_cast<void*>(base + start + r.kept), base + end,
                             r.rest * sizeof(Interval));
                segments_.pop_back();
                f.thick = true;
                if (n == 0) {
                    lists_.resize(seg);
                    f.lead = 0;
                    return;
                }
                lists_.resize(start + n);
                f.lead = std::uint32_t(start - seg);
                return;
            }
        }
        combineTop(CsgOp::Intersect, f.lead + (f.separated ? leadingBeforeTop(f) : 0));
        f.lead = 0;
        f.separated = separated(seg, lists_.size());
        f.thick = detail::thick(lists_.begin() + seg, lists_.size() - seg);
    }

    // The pc of the next member of the innermost set to run, or, when none is left, the pc after
    // the set with the set's list on top. Members the ray misses are passed over as the fold
    // would take them: a missed intersection empties what has been folded.
    [[gnu::noinline]] std::uint32_t advance() {
        for (;;) {
            SetFrame& f = frames_.back();
            const MemberSetData& set = p_.sets[f.set];
            const std::size_t at = f.candStart + f.next;
            const bool end = at == candidates_.size();
            const std::uint32_t member = end ? std::uint32_t(set.ops.size()) : candidates_[at];
            const bool missedIntersect = set.lastIntersectBefore(member) > f.prev;
            const CsgOp op = end ? CsgOp::Union : set.ops[member];
            if (f.inTree && (end || missedIntersect || op != CsgOp::Union))
                leaveTree(f, !missedIntersect); // emptied anyway at a missed intersection
            if (f.batch > 0 && (end || missedIntersect || op != CsgOp::Subtract))
                cutBatch(f);
            if (missedIntersect) {
                lists_.resize(segments_.back());
                f.lead = 0;
                f.separated = f.thick = true;
            }
            if (end) {
                if (f.lead > 0) {
                    // The set's list starts at its segment, as every list does.
                    const std::size_t seg = segments_.back();
                    Interval* base = lists_.begin();
                    std::memmove(static_cast<void*>(base + seg), base + seg + f.lead,
                                 (lists_.size() - seg - f.lead) * sizeof(Interval));
                    lists_.resize(lists_.size() - f.lead);
                }
                candidates_.resize(f.candStart);
                frames_.pop_back();
                return set.after;
            }
            if (op != CsgOp::Union && f.batch == 0 && topSize() == 0) {
                // Nothing to cut from or intersect with (an empty fold has no lead).
                f.prev = member + 1;
                ++f.next;
                continue;
            }
            return set.memberStart[member];
        }
    }

    // Unites the top list into the fold of f below it. When the fold is sorted with gaps between
    // its intervals (as every union leaves it) and so is the top, only the stretch the top's
    // intervals reach changes: it is merged on its own and spliced in, which gives the same list
    // as the merge of the whole, at a cost that follows the top's length.
    void uniteTop(SetFrame& f) {
        const std::size_t end = lists_.size();
        const std::size_t nm = end - segments_.back();
        if (nm == 0) {
            segments_.pop_back();
            return;
        }
        f.thick = false; // until an intersection checks it
        const bool separated = this->separated(segments_.back(), end);
        if (f.inTree) {
            if (separated) {
                uniteIntoTree(tree(), segments_.back());
                pop();
                return;
            }
            treeBelowTop(f);
        }
        const std::size_t b = segments_.back();
        const std::size_t seg = segments_[segments_.size() - 2], a = seg + f.lead;
        const std::size_t nr = b - a;
        if (!separated || !f.separated || nr == 0) {
            combineTop(CsgOp::Union, f.lead);
            f.lead = 0;
            // Into nothing, a separated list is itself.
            f.separated = (nr == 0 && separated) || this->separated(seg, lists_.size());
            return;
        }
        const Interval* r = lists_.begin() + a;
        const double from = lists_[b].tIn, to = lists_[end - 1].tOut;
        const std::size_t lo = std::size_t(
            std::partition_point(r, r + nr, [&](const Interval& iv) { return iv.tOut < from; }) -
            r);
        const std::size_t hi = std::size_t(
            std::partition_point(r + lo, r + nr, [&](const Interval& iv) { return iv.tIn <= to; }) -
            r);
        if (nr - hi >= kTreeTail) {
            // The fold moves into the tree, the member's list down to where the fold began.
            FoldTree& t = tree();
            for (std::size_t i = a; i < b; ++i)
                t.emplace_hint(t.end(), lists_[i].tIn, lists_[i]);
            std::memmove(static_cast<void*>(lists_.begin() + seg), lists_.begin() + b,
                         nm * sizeof(Interval));
            lists_.resize(seg + nm);
            segments_.back() = std::uint32_t(seg);
            f.lead = 0;
            f.inTree = true;
            uniteIntoTree(t, seg);
            pop();
            return;
        }
        lists_.reserve(end + (hi - lo) + nm);
        Interval* base = lists_.begin();
        const std::size_t n =
            combine(CsgOp::Union, base + a + lo, hi - lo, base + b, nm, base + end);
        // The tail moves to follow the merged stretch; it ends at or before `end`, below the
        // merged intervals.
        std::memmove(static_cast<void*>(base + a + lo + n), base + a + hi,
                     (nr - hi) * sizeof(Interval));
        std::memmove(static_cast<void*>(base + a + lo), base + end, n * sizeof(Interval));
        lists_.resize(a + lo + n + (nr - hi));
        segments_.pop_back();
    }

    bool separated(std::size_t first, std::size_t end) const {
        return detail::separated(lists_.begin() + first, end - first);
    }

    // The intersection's merge of the separated fold below the top with the top passes over
    // this many of the fold's first intervals without leaving anything.
    std::size_t leadingBeforeTop(const SetFrame& f) {
        const std::size_t a = segments_[segments_.size() - 2] + f.lead, b = segments_.back();
        return leadingBefore(lists_.begin() + a, b - a, lists_.begin() + b, lists_.size() - b);
    }

    // The tree of the innermost frame's fold.
    FoldTree& tree() {
        if (!trees_)
            trees_ = std::make_unique<FoldTrees>();
        while (trees_->byDepth.size() < frames_.size())
            trees_->byDepth.emplace_back(&trees_->memory);
        return trees_->byDepth[frames_.size() - 1];
    }

    // Unites the separated list from lists_[first] to the end into the tree: the stretch of the
    // tree that the list reaches, found as uniteTop finds it in a list, is merged with it and
    // replaced by the result. The list stays where it is.
    void uniteIntoTree(FoldTree& t, std::size_t first) {
        const std::size_t end = lists_.size(), nm = end - first;
        const double from = lists_[first].tIn, to = lists_[end - 1].tOut;
        // The first interval that does not end before `from`: the last one entering at or
        // before it, or else the next; the stretch ends before the first entering beyond `to`.
        auto lo = t.upper_bound(from);
        if (lo != t.begin() && !(std::prev(lo)->second.tOut < from))
            --lo;
        auto hi = lo != t.end() && lo->first > to ? lo : t.upper_bound(to);
        const std::size_t ns = std::size_t(std::distance(lo, hi));
        lists_.reserve(end + ns + ns + nm);
        Interval* stretch = lists_.begin() + end;
        std::size_t i = 0;
        for (auto it = lo; it != hi; ++it)
            stretch[i++] = it->second;
        Interval* merged = stretch + ns;
        const std::size_t n =
            combine(CsgOp::Union, stretch, ns, lists_.begin() + first, nm, merged);
        t.erase(lo, hi);
        for (std::size_t k = 0; k < n; ++k)
            t.emplace_hint(hi, merged[k].tIn, merged[k]);
    }

    // Leaves the tree of the innermost frame, whose fold's (empty) list is on top: its
    // intervals go there in order when `keep`, else they are dropped.
    void leaveTree(SetFrame& f, bool keep) {
        FoldTree& t = tree();
        if (keep) {
            lists_.reserve(lists_.size() + t.size());
            for (const auto& entry : t)
                lists_.push_back(entry.second);
        }
        t.clear();
        f.inTree = false;
    }

    // As leaveTree, with one list above the fold's: that list moves up to make room.
    void treeBelowTop(SetFrame& f) {
        FoldTree& t = tree();
        const std::size_t b = segments_.back(), end = lists_.size(), n = t.size();
        lists_.resize(end + n);
        Interval* base = lists_.begin();
        std::memmove(static_cast<void*>(base + b + n), base + b, (end - b) * sizeof(Interval));
        std::size_t i = b;
        for (const auto& entry : t)
            base[i++] = entry.second;
        segments_.back() = std::uint32_t(b + n);
        t.clear();
        f.inTree = false;
    }

    // Cuts the waiting subtrahends from the fold below them. Cutting them one after another
    // costs the length of the fold each time; cutting their union once costs a sort. The union
    // keeps what the sequence of cuts keeps: where subtrahends begin or end at the same t, the
    // cut's surface is the earliest member's, as a cut by an earlier member is never replaced
    // by a later one at the same t. The fold's marks stand: the pieces of a separated fold lie
    // within its intervals, apart by the positive lengths of what was cut (a NaN cuts nothing),
    // and the merge keeps no sliver it makes. A separated fold is cut where the subtrahends
    // reach only (subtractInPlace).
    void cutBatch(SetFrame& f) {
        const std::uint32_t k = f.batch;
        f.batch = 0;
        const std::size_t seg = segments_[f.running], a = seg + f.lead;
        const std::size_t first = segments_[segments_.size() - k];
        const std::size_t end = lists_.size(), nr = first - a;
        // The one subtrahend as it is, or the union of several.
        Interval* u;
        std::size_t n = 0;
        // A fold of a few intervals is cut whole: the searches would cost as much.
        bool inPlace = f.separated && nr > 4;
        if (k == 1) {
            n = end - first;
            inPlace = inPlace && separated(first, end);
            lists_.reserve(end + nr + n);
            u = lists_.begin() + first;
        } else {
            // Stack order is member order, so an index orders ties as the members do.
            SmallVector<std::uint32_t, 64> order;
            bool sorted = true;
            for (std::size_t i = first; i < end; ++i) {
                const Interval& iv = lists_[i];
                if (!(iv.tIn < iv.tOut))
                    continue; // an open surface cuts nothing
                if (!order.empty() && !(lists_[order.back()].tIn <= iv.tIn))
                    sorted = false;
                order.push_back(std::uint32_t(i));
            }
            if (!sorted) {
                const Interval* l = lists_.begin();
                std::sort(order.begin(), order.end(), [l](std::uint32_t x, std::uint32_t y) {
                    return l[x].tIn < l[y].tIn || (l[x].tIn == l[y].tIn && x < y);
                });
            }
            const std::size_t nu = order.size();
            lists_.reserve(end + nu + nr + nu);
            Interval* base = lists_.begin();
            u = base + end;
            std::uint32_t exitFrom = 0; // the subtrahend interval whose exit u[n - 1] has
            for (std::uint32_t i : order) {
                const Interval& iv = base[i];
                if (n > 0 && iv.tIn <= u[n - 1].tOut) {
                    Interval& cur = u[n - 1];
                    if (iv.tOut > cur.tOut || (iv.tOut == cur.tOut && i < exitFrom)) {
                        cur.tOut = iv.tOut;
                        cur.nOut = iv.nOut;
                        cur.leafOut = iv.leafOut;
                        exitFrom = i;
                    }
                    continue;
                }
                u[n++] = iv;
                exitFrom = i;
            }
            // The union is separated: sorted, merged where they touch, of positive lengths.
        }
        Interval* base = lists_.begin();
        Interval* out = u + n > base + end ? u + n : base + end;
        segments_.resize(f.running + 1);
        if (inPlace) {
            setFold(f, seg, subtractInPlace(base + seg, f.lead, nr, u, n, out));
            return;
        }
        const std::size_t m = combine(CsgOp::Subtract, base + a, nr, u, n, out);
        std::memmove(static_cast<void*>(base + seg), out, m * sizeof(Interval));
        lists_.resize(seg + m);
        f.lead = 0;
    }

    // Makes the cut list c held from lists_[seg] on the fold of f, the stack's top.
    void setFold(SetFrame& f, std::size_t seg, InPlaceCut c) {
        if (c.size == 0)
            c.lead = 0;
        lists_.resize(seg + c.lead + c.size);
        f.lead = std::uint32_t(c.lead);
    }

    // Combines the top list into the one below it; the first `skip` intervals of that one are
    // known to leave nothing in the result.
    void combineTop(CsgOp op, std::size_t skip = 0) {
        std::size_t b = segments_.back();
        segments_.pop_back();
        std::size_t a = segments_.back();
        std::size_t end = lists_.size();
        lists_.reserve(end + (end - a));
        Interval* base = lists_.begin();
        std::size_t n = combine(op, base + a + skip, b - a - skip, base + b, end - b, base + end);
        std::memmove(static_cast<void*>(base + a), base + end, n * sizeof(Interval));
        lists_.resize(a + n);
    }

    const Program& p_;
    Vec3 origin_, dir_;
    std::unique_ptr<FoldTrees> trees_; // made when first needed
};

// A machine made on first use, in raw storage: std::optional would clear all of it first.
class LazyMachine {
public:
    LazyMachine(const Program& p, const Vec3& origin, const Vec3& dir)
        : p_(p), origin_(origin), dir_(dir) {}
    LazyMachine(const LazyMachine&) = delete;
    LazyMachine& operator=(const LazyMachine&) = delete;
    ~LazyMachine() {
        if (made_)
            machine().~Machine();
    }

    Machine& get() {
        if (!made_) {
            new (raw_) Machine(p_, origin_, dir_);
            made_ = true;
        }
        return machine();
    }

private:
    Machine& machine() { return *std::launder(reinterpret_cast<Machine*>(raw_)); }

    const Program& p_;
    const Vec3& origin_;
    const Vec3& dir_;
    bool made_ = false;
    alignas(Machine) unsigned char raw_[sizeof(Machine)];
};

} // namespace

struct Selection::Impl {
    Program program;
    // The selection is one mesh whose frame is the world's (its matrix the identity but for the
    // signs of zeros): its shots skip the matrix products, and give what they give.
    bool meshInWorldFrame = false;

    // What a nearest shot at a selection of one mesh works out from its direction alone, kept
    // for the next shot along the same direction (a renderer's rays share theirs): the caller's
    // direction bit for bit, the unit direction, the mesh frame's direction scaled by 2^k and
    // the mesh's own constants for it.
    struct DirectionKey {
        std::uint64_t bits[3] = {0, 0, 0};
    };
    // Whether `key` is the key of `dir`: its coordinates bit for bit.
    static bool isKeyOf(const DirectionKey& key, const Vec3& dir) {
        std::uint64_t x, y, z;
        std::memcpy(&x, &dir.x, sizeof x);
        std::memcpy(&y, &dir.y, sizeof y);
        std::memcpy(&z, &dir.z, sizeof z);
        return x == key.bits[0] && y == key.bits[1] && z == key.bits[2];
    }
    // The caller's direction as a shot at the selection's mesh takes it: the unit direction,
    // the caller's length as Ray keeps it, and the mesh frame's direction scaled by 2^k.
    struct MeshDirection {
        Vec3 unit, scaled;
        double big = 0.0, len = 0.0;
        int k = 0;
    };
    // False for a direction that shoots nothing (zero or not finite).
    bool meshDirection(Vec3 dir, MeshDirection& out) const;
    // A fresh slot holds what prepareSlot() gives the direction (+0, +0, +0), the key of zeros:
    // a direction that shoots nothing.
    struct alignas(64) DirectionSlot {
        std::atomic<bool> busy{false};
        bool shoots = false; // the direction is finite and not zero
        // The mesh query's distances are the caller's (k is 0 and the direction's length, as
        // Ray::inUnitsOfDir() works it out, is 1).
        bool unitDistances = false;
        DirectionKey key;
        MeshDirection dir;
        MeshAccel::PreparedDirection mesh;
    };
    // Slots for the threads that shoot, each taken by a hash of the thread's stack address (no
    // two threads share a stack). A slot in use (a thread of the same hash, or a shot from
    // inside a callback) is passed by: that shot works its direction out on its own stack.
    // Empty unless the selection is one mesh.
    static constexpr std::size_t kDirectionSlots = 16;
    std::unique_ptr<DirectionSlot[]> directionSlots;
    // The selection's one mesh and its leaf's index, where directionSlots is made.
    const Leaf* oneMesh = nullptr;
    std::uint32_t oneMeshIndex = 0;

    // The same for a nearest shot at a union set whose members a grid holds: the caller's
    // direction bit for bit, the shot's unit direction and length, and the grid walk's work
    // for that direction. Empty unless the selection is such a set. As with DirectionSlot, a
    // fresh slot holds what prepareSetSlot() gives the direction (+0, +0, +0), the key of zeros:
    // a direction that shoots nothing.
    struct alignas(64) SetDirectionSlot {
        std::atomic<bool> busy{false};
        bool shoots = false; // the direction is finite and not zero
        DirectionKey key;
        Vec3 unit;
        double big = 0.0, len = 0.0;
        MemberGrid::Direction grid;
    };
    std::unique_ptr<SetDirectionSlot[]> setDirectionSlots;

    // The nearest hit of the union set along the ray, its direction's work taken from a slot
    // (or done aside, as shootOneMesh does).
    [[gnu::noinline]] void shootRootSet(const Ray3D& ray,
                                        ConstDatabase::HitCallback& callback) const;
    [[gnu::always_inline]] inline void shootRootSetIn(SetDirectionSlot& slot, bool release,
                                                      Ray& shot, const DirectionKey& key,
                                                      ConstDatabase::HitCallback& callback) const;
    [[gnu::noinline]] void shootRootSetAside(Ray& shot, const DirectionKey& key,
                                             ConstDatabase::HitCallback& callback) const;
    [[gnu::noinline]] static void prepareSetSlot(SetDirectionSlot& slot, Vec3 dir,
                                                 const DirectionKey& key);

    // The nearest hit of the one-mesh selection along the ray, its direction's work taken from a
    // slot or done there. The entry alone decides what the renderer draws, so the walk to the
    // exit is left until the callback asks for it.
    [[gnu::noinline]] void shootOneMesh(const Ray3D& ray,
                                        ConstDatabase::HitCallback& callback) const;
    // The same in `slot`, given back (busy cleared) before the report when `release`.
    [[gnu::always_inline]] inline void shootOneMeshIn(DirectionSlot& slot, bool release,
                                                      const Vec3& origin, const Vec3& dir,
                                                      ConstDatabase::HitCallback& callback) const;
    // The same in a slot of its own on the stack, for a shot whose slot is in use.
    [[gnu::noinline]] void shootOneMeshAside(const Vec3& origin, const Vec3& dir,
                                             ConstDatabase::HitCallback& callback) const;
    // Fills `slot` for the direction `dir`: its key, its meshDirection() and the mesh's own
    // constants for it.
    void prepareSlot(DirectionSlot& slot, const Vec3& dir) const;

    Vec3 worldNormal(std::uint32_t leaf, Vec3 n, Vec3 fallback) const {
        Vec3 w = leaf == kWorldFrame ? n : program.leaves[leaf].normalToWorld(n);
        // A square length well inside the range of doubles (normalized()'s own test) has a
        // finite, non-zero root, and the quotients are finite with a square length near 1:
        // unitOr()'s checks cannot fail there, and normalized() would give the same bits.
        double d = dot(w, w);
        if (d >= 1e-290 && d <= 1e290)
            return w / std::sqrt(d);
        return unitOr(w, fallback);
    }
    // w normalised, or `fallback` where that gives no unit vector.
    [[gnu::noinline]] static Vec3 unitOr(Vec3 w, Vec3 fallback) {
        w = normalized(w);
        return isFinite(w) && dot(w, w) > 0.0 ? w : fallback;
    }

    // Clips one final interval to t >= 0; false when nothing of it remains beyond eps, or when
    // it begins beyond every finite distance (a plane the ray nears by less than the range of
    // doubles allows to measure), which no ray reaches.
    static bool clip(Interval& iv, Vec3 dir, double eps) {
        if (!(iv.tOut > eps) || !(iv.tIn < INFINITY))
            return false;
        if (iv.tIn < -eps) {
            // The ray starts inside: a cut face at the origin, facing back along the ray.
            iv.tIn = 0.0;
            iv.nIn = -dir;
            iv.leafIn = kWorldFrame;
        } else if (iv.tIn < 0.0) {
            iv.tIn = 0.0; // an origin on the surface: a real entry with its own normal
        }
        return true;
    }

    // The exit of a final interval in the caller's terms.
    void exitOf(const Interval& iv, const Ray& ray, double& tOut, Vec3& nOut) const {
        tOut = ray.inUnitsOfDir(iv.tOut);
        // An unbounded solid has no exit surface: its exit faces along the ray.
        nOut = std::isinf(iv.tOut) ? ray.unit : worldNormal(iv.leafOut, iv.nOut, ray.unit);
    }

    // The exit of a final interval, put in the caller's terms only when the callback asks:
    // the renderer reads the entry alone.
    class PendingIntervalExit final : public PendingExit {
    public:
        PendingIntervalExit(const Impl& impl, const Interval& iv, const Ray& ray)
            : impl_(impl), iv_(iv), ray_(ray) {}
        void find(double& tOut, Vec3& nOut) const override { impl_.exitOf(iv_, ray_, tOut, nOut); }

    private:
        const Impl& impl_;
        const Interval& iv_;
        const Ray& ray_;
    };

    // Reports an entry at tIn along the unit direction, its normal nIn in the frame of leaf
    // leafIn, in the object of leaf `owner`, its exit found by `exit` when asked for.
    bool reportEntry(double tIn, Vec3 nIn, std::uint32_t leafIn, std::uint32_t owner,
                     const Ray& ray, const PendingExit& exit,
                     ConstDatabase::HitCallback& callback) const {
        // The record is left in its storage undestroyed: its destructor is the interface's,
        // which does nothing, and calling it would cost a call out of the library's code on
        // every hit.
        alignas(HitRecord) unsigned char raw[sizeof(HitRecord)];
        HitRecord& hit =
            *new (raw) HitRecord(ray.origin, ray.dir, ray.inUnitsOfDir(tIn),
                                 worldNormal(leafIn, nIn, -ray.unit), &program.leaves[owner], exit);
        return callback(hit);
    }
    // Reports iv.
    bool report(const Interval& iv, const Ray& ray, ConstDatabase::HitCallback& callback) const {
        const PendingIntervalExit exit(*this, iv, ray);
        return reportEntry(iv.tIn, iv.nIn, iv.leafIn, iv.owner, ray, exit, callback);
    }

    // A world point or direction in the frame of the selection's mesh `leaf`.
    Vec3 meshPoint(const Leaf& leaf, Vec3 p) const {
        return meshInWorldFrame ? leaf.shapeFromWorld.applyPointToIdentity(p)
                                : leaf.shapeFromWorld.applyPoint(p);
    }
    Vec3 meshVector(const Leaf& leaf, Vec3 v) const {
        return meshInWorldFrame ? Affine::identityAppliedToVector(v)
                                : leaf.shapeFromWorld.applyVector(v);
    }
    // worldNormal(the mesh leaf, n, fallback) for the selection's mesh `leaf`. Where the squared
    // length lies in normalized()'s range it divides at once, and its quotient is finite with
    // a component of at least 1/sqrt(3) in magnitude: worldNormal() keeps it without its checks.
    Vec3 meshWorldNormal(const Leaf& leaf, Vec3 n, Vec3 fallback) const {
        const Vec3 w = meshNormalToWorld(leaf, n);
        const double d = dot(w, w);
        if (d >= 1e-290 && d <= 1e290)
            return w / std::sqrt(d);
        return worldNormal(kWorldFrame, w, fallback);
    }
    // A normal of the selection's mesh `leaf` in world terms, not normalized: what
    // leaf.normalToWorld() gives, without the products when the mesh is in the world's frame.
    Vec3 meshNormalToWorld(const Leaf& leaf, Vec3 n) const {
        if (!meshInWorldFrame)
            return leaf.normalToWorld(n);
        return leaf.diagonal ? n : Affine::identityAppliedToVector(n); // 1 * n is n
    }
    // Reports the nearest entry `found` of the mesh `leaf` along o + t d, its frame's ray (d
    // scaled by 2^k), with its exit known or left for the callback to ask.
    bool reportMeshEntry(std::uint32_t leaf, const Ray& ray, double eps, const Interval& found,
                         bool exitKnown, const Vec3& o, const Vec3& d, int k,
                         ConstDatabase::HitCallback& callback) const;
    // The same for an entry whose exit is left open.
    [[gnu::always_inline]] inline void
    reportOpenMeshEntry(std::uint32_t leaf, const Ray& ray, const Interval& found, const Vec3& o,
                        const Vec3& d, int k, ConstDatabase::HitCallback& callback) const;
    class PendingMeshExit;
    class PendingOneMeshExit;
    // The normal of the one-mesh shot's entry where meshWorldNormal() takes its fallback, the
    // shot's direction worked out again from the caller's `dir`.
    [[gnu::noinline]] Vec3 oneMeshNormalFallback(Vec3 w, Vec3 dir) const;

    // grid: MemberGrid::Direction(dir) for the set's grid; null where the set has no grid.
    bool nearestInRootSet(const Vec3& origin, const Vec3& dir, double eps, Interval& result,
                          const MemberGrid::Direction* grid) const;
    [[gnu::always_inline]] inline std::size_t foldRootFewSet(LazyMachine& m, const Vec3& origin,
                                                             const Vec3& dir, Interval* fold[2],
                                                             Interval*& list) const;
    // The machine is made only for a member of general form or a fold too long for the stack.
    [[gnu::noinline]] bool nearestInRootFewSet(LazyMachine& m, const Vec3& origin, const Vec3& dir,
                                               double eps, Interval& result) const;
    [[gnu::noinline]] bool nearestInRootCutSet(Machine& m, double eps, Interval& result) const;

    // Runs member `member` of `set` and hands its list to fn(list, size). A member of a fixed
    // form runs on a stack array; any other on the machine machine() gives (nearest: as
    // runNearest from eps).
    template <typename GetMachine, typename Fn>
    void withMember(GetMachine&& machine, const MemberSetData& set, std::uint32_t member,
                    const Vec3& origin, const Vec3& dir, bool nearest, double eps, Fn&& fn) const {
        const MemberForm& form = set.forms[member];
        if (form.shape == MemberForm::Shape::General) {
            Machine& m = machine();
            if (nearest)
                m.runNearest(set.memberStart[member], eps);
            else
                m.run(set.memberStart[member]);
            fn(m.top(), m.topSize());
            m.pop();
            return;
        }
        // Raw storage: filling it is all the set-up a member needs. The operands hold up to
        // kMaxFewIntervals each, and their union or difference up to twice that (a torus's two
        // pieces, each cut in two by a second torus).
        alignas(Interval) unsigned char raw[4 * kMaxFewIntervals * sizeof(Interval)];
        Interval* list = reinterpret_cast<Interval*>(raw);
        std::size_t n = fixedFormIntervals(form, origin, dir, list);
        fn(list, n);
    }

    // The list of a member of a fixed form, in the buffer at `list` (room for 4 kMaxFewIntervals):
    // answers its size and leaves `list` at its start. Flattened: the ball's and the box's
    // solvers run in it rather than in calls of their own (the general leaf entry and the
    // boolean merge stay calls).
    [[gnu::noinline, gnu::flatten]] std::size_t fixedFormIntervals(const MemberForm& form,
                                                                   const Vec3& origin,
                                                                   const Vec3& dir,
                                                                   Interval*& list) const {
        Interval* a = list;
        std::size_t n = leafIntervals(form.a, origin, dir, a);
        if (form.shape != MemberForm::Shape::Pair)
            return n;
        Interval* b = a + kMaxFewIntervals;
        Interval* out = b + kMaxFewIntervals;
        // As the program's SkipIfEmpty: nothing intersects or is cut from an empty list.
        if (n == 0 && form.op != CsgOp::Union)
            return 0;
        std::size_t nb = leafIntervals(form.b, origin, dir, b);
        if (nb == 0 && form.op != CsgOp::Union)
            return form.op == CsgOp::Subtract ? n : 0; // nothing cut away, or nothing in common
        list = out;
        return combine(form.op, a, n, b, nb, out);
    }

    std::size_t leafIntervals(std::uint32_t leaf, const Vec3& origin, const Vec3& dir,
                              Interval* out) const {
        const Leaf& l = program.leaves[leaf];
        // The common placed ball or box: its solver alone, in a routine that calls nothing.
        const Leaf::Solver solver = l.solver;
        if (solver != Leaf::Solver::Other) {
            primitives::FixedOut fixed{out};
            if (solver != Leaf::Solver::Ball)
                primitives::boxIntervals(l.shape.box, l.pointToShapeDiagonal(origin),
                                         l.vectorToShapeDiagonal(dir), leaf, fixed);
            else
                primitives::ballIntervals(l.pointToShapeDiagonal(origin),
                                          l.vectorToShapeDiagonal(dir), leaf, fixed);
            return fixed.size;
        }
        return otherLeafIntervals(l, leaf, origin, dir, out);
    }

    [[gnu::noinline]] static std::size_t otherLeafIntervals(const Leaf& l, std::uint32_t leaf,
                                                            const Vec3& origin, const Vec3& dir,
                                                            Interval* out) {
        // dir is a shot's unit direction.
        return fewShapeIntervalsInline(l.shape, l.pointToShape(origin), l.vectorToShape(dir), leaf,
                                       out, !l.unitNeedsNoScaling);
    }
};

// Copies an interval a field at a time. A member's solver has just stored it a field or two at
// a time; loads of 16 bytes across two of those stores cannot take the values from the stores
// in flight and wait for them to reach the cache.
[[gnu::always_inline]] static inline void copyApart(const Interval& from, Interval& to) {
    double t[2] = {from.tIn, from.tOut};
    double n[6] = {from.nIn.x, from.nIn.y, from.nIn.z, from.nOut.x, from.nOut.y, from.nOut.z};
    std::uint32_t leaf[3] = {from.leafIn, from.leafOut, from.owner};
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm(""
        : "+x"(t[0]), "+x"(t[1]), "+x"(n[0]), "+x"(n[1]), "+x"(n[2]), "+x"(n[3]), "+x"(n[4]),
          "+x"(n[5]));
    asm("" : "+r"(leaf[0]), "+r"(leaf[1]), "+r"(leaf[2]));
#endif
    to.tIn = t[0];
    to.tOut = t[1];
    to.nIn = Vec3{n[0], n[1], n[2]};
    to.nOut = Vec3{n[3], n[4], n[5]};
    to.leafIn = leaf[0];
    to.leafOut = leaf[1];
    to.owner = leaf[2];
}

// The nearest interval of a union over a BVH. Members are visited front to back and the walk
// stops at boxes that start beyond the exit of the best interval found (by clipped entry). When
// no other member met there has anything beyond the origin, that interval is the union's. Else
// the union's interval may be a chain of overlapping member intervals reaching to either side,
// so the chain is grown over every member that meets it until it no longer changes; its entry
// and exit come from the first members (in fold order) that reach its ends.
bool Selection::Impl::nearestInRootSet(const Vec3& origin, const Vec3& dir, double eps,
                                       Interval& result, const MemberGrid::Direction* grid) const {
    const MemberSetData& set = program.sets[std::size_t(program.rootSet)];
    // Made when first needed: members of fixed forms run without it, and a ray that meets one
    // member and no other reaching it is done without it.
    LazyMachine machine(program, origin, dir);
    auto m = [&]() -> Machine& { return machine.get(); };
    double bestEntry = INFINITY;
    Interval& seed = result; // the best interval so far, in place
    std::uint32_t seedMember = 0;
    bool seedTouches = false;
    int relevant = 0; // members met with an interval ending beyond the origin
    auto visit = [&](std::uint32_t member) {
        withMember(m, set, member, origin, dir, true, eps,
                   [&](const Interval* list, std::size_t n) {
                       for (std::size_t i = 0; i < n; ++i) {
                           if (!(list[i].tOut > eps))
                               continue;
                           ++relevant;
                           double entry = std::max(list[i].tIn, 0.0);
                           if (entry < bestEntry) {
                               bestEntry = entry;
                               copyApart(list[i], seed);
                               seedMember = member;
                               seedTouches = (i > 0 && list[i - 1].tOut >= list[i].tIn) ||
                                             (i + 1 < n && list[i + 1].tIn <= list[i].tOut);
                           }
                           break;
                       }
                   });
    };
    for (std::uint32_t u : set.unbounded)
        visit(u);
    double tMax = bestEntry == INFINITY ? INFINITY : seed.tOut;
    bool walked =
        grid != nullptr && !set.grid.empty() &&
        set.grid.walk(origin, *grid, 0.0, tMax, [&](std::uint32_t member, double, double& limit) {
            visit(member);
            if (bestEntry < INFINITY)
                limit = std::min(limit, seed.tOut);
        });
    if (!walked) {
        const BvhRay ray(origin, dir);
        set.bvh.traverse(ray, 0.0, tMax,
                         [&](std::uint32_t first, std::uint32_t count, double& limit) {
                             for (std::uint32_t i = first; i < first + count; ++i) {
                                 double t;
                                 if (ray.hits(set.boxes[set.order[i]], 0.0, limit, t))
                                     visit(set.order[i]);
                             }
                             if (bestEntry < INFINITY)
                                 limit = std::min(limit, seed.tOut);
                         });
    }
    if (bestEntry == INFINITY)
        return false;
    // Every member whose box meets [0, tMax] was met; the seed alone reached beyond the origin.
    if (relevant == 1 && seed.tIn > eps && seed.tOut <= tMax && !seedTouches)
        return true;

    double lo = seed.tIn, hi = seed.tOut;
    Machine& chain = m();
    for (;;) {
        Interval entry, exit;
        entry.tIn = INFINITY;
        exit.tOut = -INFINITY;
        double newLo = lo, newHi = hi;
        std::uint32_t start = std::uint32_t(chain.candidates_.size());
        chain.collect(set, lo, hi);
        // The seed meets the chain by its own interval, but where that interval has no length
        // (a tangent, or a ray so far away that a member is thinner than the rounding of t)
        // the box test can round the entry of the seed's box past the chain's end.
        if (std::find(chain.candidates_.begin() + start, chain.candidates_.end(), seedMember) ==
            chain.candidates_.end())
            chain.candidates_.push_back(seedMember);
        if (chain.candidates_.size() == start + 1 && chain.candidates_[start] == seedMember &&
            !seedTouches) {
            // Nothing else reaches the seed: it is the union's interval as it stands.
            chain.candidates_.resize(start);
            return true;
        }
        std::sort(chain.candidates_.begin() + start, chain.candidates_.end());
        for (std::uint32_t c = start; c < chain.candidates_.size(); ++c) {
            auto grow = [&](const Interval* list, std::size_t n) {
                for (std::size_t i = 0; i < n; ++i) {
                    const Interval& iv = list[i];
                    if (iv.tIn > hi || iv.tOut < lo)
                        continue;
                    newLo = std::min(newLo, iv.tIn);
                    newHi = std::max(newHi, iv.tOut);
                    // The same choices as the left-to-right fold: first start wins, and the exit
                    // stays with the earlier-starting interval on a tie.
                    if (iv.tIn < entry.tIn)
                        entry = iv;
                    if (iv.tOut > exit.tOut || (iv.tOut == exit.tOut && iv.tIn < exit.tIn))
                        exit = iv;
                }
            };
            withMember(m, set, chain.candidates_[c], origin, dir, false, eps, grow);
        }
        chain.candidates_.resize(start);
        // No member gave an interval on the chain after all (the full list of a member can
        // differ from its nearest one in the last bits): the seed stands as it is.
        if (entry.tIn == INFINITY)
            return true;
        if (newLo == lo && newHi == hi) {
            result = entry;
            result.tOut = exit.tOut;
            result.nOut = exit.nOut;
            result.leafOut = exit.leafOut;
            return true;
        }
        lo = newLo;
        hi = newHi;
    }
}

// Bit i for each member i of the set of few members of p whose box ray.hits(box, -inf, inf)
// enters, as the set's BVH collects them: none when the line misses the tree's bounds.
static std::uint32_t fewBoxesMet(const Program& p, const BvhRay& ray) {
    if (p.fewBoxMember.empty())
        return 0;
    // Bit 0 for the bounds, bit j for fewBoxMember[j - 1]: 33 boxes at most.
    std::uint64_t met = p.fewWide ? fewBoxesEnteredWide(p.fewPlanes.data(), p.fewStride, ray)
                                  : fewBoxesEntered(p.fewPlanes.data(), p.fewStride, ray);
    met >>= 1;
    std::uint32_t members = 0;
    for (; met != 0; met &= met - 1)
        members |= 1u << p.fewBoxMember[std::size_t(__builtin_ctzll(met))];
    return members;
}

// The most intervals the fold of a set of few members holds on the stack.
constexpr std::size_t kFewFold = 32;

// The list of the set of few members that is the whole program, in fold[0] or fold[1] (room for
// kFewFold intervals each): answers its size and leaves `list` at it, or answers SIZE_MAX when it
// would not fit. The members whose own boxes the line meets (those the set's BVH collects) and
// the unbounded ones are folded in member order, one combine each, as the set's machine folds
// them: a member that adds nothing is passed over, and a missed intersection empties the fold.
// At most one member cuts, so no cuts wait to be joined.
inline std::size_t Selection::Impl::foldRootFewSet(LazyMachine& machine, const Vec3& origin,
                                                   const Vec3& dir, Interval* fold[2],
                                                   Interval*& list) const {
    const MemberSetData& set = program.sets[std::size_t(program.rootCutSet)];
    const BvhRay ray(origin, dir);
    std::uint32_t met = program.fewAlways | fewBoxesMet(program, ray);
    Interval* cur = fold[0];
    Interval* other = fold[1];
    std::size_t n = 0;
    std::uint32_t prev = 0; // 1 + the last member met
    for (; met != 0; met &= met - 1) {
        const std::uint32_t i = std::uint32_t(__builtin_ctz(met));
        if (set.lastIntersectBefore(i) > prev)
            n = 0; // an intersection the line misses leaves nothing
        prev = i + 1;
        const CsgOp op = set.ops[i];
        if (op != CsgOp::Union && n == 0)
            continue; // nothing to cut from or intersect with
        const MemberForm& form = set.forms[i];
        std::size_t k;
        if (form.shape == MemberForm::Shape::General) {
            Machine& m = machine.get();
            m.run(set.memberStart[i]);
            const std::size_t nb = m.topSize();
            if (n + nb > kFewFold) {
                m.pop();
                return SIZE_MAX;
            }
            k = nb == 0 && op != CsgOp::Intersect ? SIZE_MAX // adds or cuts nothing
                                                  : combine(op, cur, n, m.top(), nb, other);
            m.pop();
        } else {
            alignas(Interval) unsigned char raw[4 * kMaxFewIntervals * sizeof(Interval)];
            Interval* b = reinterpret_cast<Interval*>(raw);
            const std::size_t nb = fixedFormIntervals(form, origin, dir, b);
            if (n + nb > kFewFold)
                return SIZE_MAX;
            k = nb == 0 && op != CsgOp::Intersect ? SIZE_MAX : combine(op, cur, n, b, nb, other);
        }
        if (k != SIZE_MAX) {
            std::swap(cur, other);
            n = k;
        }
    }
    if (set.lastIntersectBefore(set.ops.size()) > prev)
        n = 0;
    list = cur;
    return n;
}

// The nearest interval of the set of few members that is the whole program, as a shot takes it
// from the set's whole list: the first one clip() keeps (left unclipped).
bool Selection::Impl::nearestInRootFewSet(LazyMachine& machine, const Vec3& origin, const Vec3& dir,
                                          double eps, Interval& result) const {
    alignas(Interval) unsigned char store[2][kFewFold * sizeof(Interval)];
    Interval* fold[2] = {reinterpret_cast<Interval*>(store[0]),
                         reinterpret_cast<Interval*>(store[1])};
    const Interval* list;
    std::size_t n;
    {
        Interval* at = nullptr;
        n = foldRootFewSet(machine, origin, dir, fold, at);
        list = at;
    }
    if (n == SIZE_MAX) {
        // A fold longer than the stack holds: the set's machine.
        Machine& m = machine.get();
        m.run(0);
        list = m.top();
        n = m.topSize();
    }
    for (std::size_t i = 0; i < n; ++i) {
        Interval iv = list[i];
        if (clip(iv, dir, eps)) {
            result = list[i];
            return true;
        }
    }
    return false;
}

// The nearest interval of a fold of unions and subtractions. Members whose boxes the line enters
// beyond a distance T add nothing before T and cut nothing there, so an interval of the fold
// over the members entering before T that ends before T is the whole fold's. The nearest few
// members are folded first, then more, until the first interval beyond the origin ends before T
// (with a margin for the rounding of the box entries) or no member met is left out.
bool Selection::Impl::nearestInRootCutSet(Machine& m, double eps, Interval& result) const {
    const std::uint32_t setIndex = std::uint32_t(program.rootCutSet);
    const MemberSetData& set = program.sets[setIndex];
    for (std::size_t k = 8;; k *= 8) {
        const std::uint32_t start = std::uint32_t(m.candidates_.size());
        const double limit = m.collectNearest(set, k);
        m.foldRootSet(setIndex, start);
        const Interval* list = m.top();
        const std::size_t n = m.topSize();
        std::size_t i = 0;
        while (i < n && !(list[i].tOut > eps))
            ++i;
        const bool final = limit == INFINITY;
        if (i < n && (final || list[i].tOut < limit - 1e-9 * std::fabs(limit) - eps)) {
            result = list[i];
            return true;
        }
        if (final)
            return false;
        m.pop();
    }
}

// The exit of a mesh's nearest interval, found when the callback asks for it.
class Selection::Impl::PendingMeshExit final : public PendingExit {
public:
    // The entry of mesh `leaf`, origin and dir as the mesh query saw them: dir scaled by 2^k
    // (directionExponent).
    // The entry, origin and dir must outlive the callback.
    PendingMeshExit(const Impl& impl, std::uint32_t leaf, const Interval& entry, const Vec3& origin,
                    const Vec3& dir, int k, const Ray& ray)
        : impl_(impl), leaf_(leaf), entry_(entry), origin_(origin), dir_(dir), k_(k), ray_(ray) {}

    void find(double& tOut, Vec3& nOut) const override;

private:
    const Impl& impl_;
    std::uint32_t leaf_;
    const Interval& entry_;
    const Vec3 &origin_, &dir_; // in the mesh's frame
    int k_;
    const Ray& ray_;
};

void Selection::Impl::PendingMeshExit::find(double& tOut, Vec3& nOut) const {
    Interval iv = entry_;
    iv.leafIn = iv.leafOut = iv.owner = leaf_;
    impl_.program.leaves[leaf_].shape.mesh.accel->exitAfter(origin_, dir_, iv);
    unscaleDistances(&iv, &iv + 1, k_);
    impl_.exitOf(iv, ray_, tOut, nOut);
}

// The exit of the one-mesh shot's entry with its exit left open, found when the callback asks.
// The slot that held the shot's direction is given back before the report, so its direction's
// work is done again here from the caller's ray: the same operations on the same values, so the
// same bits as the shot's.
class Selection::Impl::PendingOneMeshExit final : public PendingExit {
public:
    // The caller's origin and direction, and the entry the mesh query found: all must outlive
    // the callback.
    PendingOneMeshExit(const Impl& impl, const Vec3& origin, const Vec3& dir, const Interval& entry)
        : impl_(impl), origin_(origin), dir_(dir), entry_(entry) {}

    void find(double& tOut, Vec3& nOut) const override {
        MeshDirection md;
        impl_.meshDirection(dir_, md); // true: the direction shot
        const Ray ray{origin_, dir_, md.unit, md.big, md.len};
        const Vec3 o = impl_.meshPoint(*impl_.oneMesh, origin_);
        const PendingMeshExit exit(impl_, impl_.oneMeshIndex, entry_, o, md.scaled, md.k, ray);
        exit.find(tOut, nOut);
    }

private:
    const Impl& impl_;
    const Vec3 &origin_, &dir_;
    const Interval& entry_;
};

Vec3 Selection::Impl::oneMeshNormalFallback(Vec3 w, Vec3 dir) const {
    MeshDirection md;
    meshDirection(dir, md); // true: the direction shot
    return worldNormal(kWorldFrame, w, -md.unit);
}

void Selection::Impl::reportOpenMeshEntry(std::uint32_t leafIndex, const Ray& ray,
                                          const Interval& found, const Vec3& o, const Vec3& d,
                                          int k, ConstDatabase::HitCallback& callback) const {
    // An open exit comes with an entry at or beyond eps, which clipping keeps as it is: the
    // entry goes to the callback as report() puts it, without an interval of its own.
    const PendingMeshExit pending(*this, leafIndex, found, o, d, k, ray);
    const Leaf& leaf = program.leaves[leafIndex];
    HitRecord hit(ray.origin, ray.dir, ray.inUnitsOfDir(scaledDistance(found.tIn, k)),
                  meshWorldNormal(leaf, found.nIn, -ray.unit), &leaf, pending);
    callback(hit);
}

bool Selection::Impl::reportMeshEntry(std::uint32_t leafIndex, const Ray& ray, double eps,
                                      const Interval& found, bool exitKnown, const Vec3& o,
                                      const Vec3& d, int k,
                                      ConstDatabase::HitCallback& callback) const {
    if (!exitKnown) {
        reportOpenMeshEntry(leafIndex, ray, found, o, d, k, callback);
        return true;
    }
    Interval iv = found;
    iv.leafIn = iv.leafOut = iv.owner = leafIndex;
    unscaleDistances(&iv, &iv + 1, k);
    return clip(iv, ray.unit, eps) && (report(iv, ray, callback), true);
}

namespace {

// The caller's direction as the shots take it: its largest magnitude, and the unit vector along
// it. False for a zero direction, which reports nothing.
[[gnu::always_inline]] inline bool unitDirection(Vec3 dir, Vec3& unit, double& big, double& len) {
    // Shoot along the unit direction, so that no length of the caller's vector can overflow or
    // underflow the solvers, and give distances back in units of that vector.
    big = std::max({std::fabs(dir.x), std::fabs(dir.y), std::fabs(dir.z)});
    if (big == 0.0)
        return false;
    // A division by one changes nothing, and the common unit axis directions skip it.
    Vec3 scaled = big == 1.0 ? dir : dir / big;
    double squared = dot(scaled, scaled);
    len = squared == 1.0 ? 1.0 : std::sqrt(squared); // as exact, without the root's wait
    unit = len == 1.0 ? scaled : scaled / len;
    return true;
}

// A caller's vector read one coordinate at a time. Callers fill a ray a coordinate or two at a
// time just before they shoot it; a wider load across two of those stores cannot take the
// values from the stores in flight and waits for them to reach the cache.
[[gnu::always_inline]] inline Vec3 coordinatesOf(const Vector3D& v) {
    double x = v.x, y = v.y, z = v.z;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm("" : "+x"(x), "+x"(y), "+x"(z));
#endif
    return {x, y, z};
}

// The distance within which a hit counts as at the origin.
[[gnu::always_inline]] inline double originTolerance(Vec3 origin) {
    double scale = std::max({1.0, std::fabs(origin.x), std::fabs(origin.y), std::fabs(origin.z)});
    return 1e-9 * scale;
}

} // namespace

void Selection::shootParallel(const Vector3D* origins, std::size_t count, const Vector3D& direction,
                              ConstDatabase::ParallelHitCallback& callback, int flags) const {
    // Each ray's hits go to callback(its index, hit).
    class Indexed final : public ConstDatabase::HitCallback {
    public:
        explicit Indexed(ConstDatabase::ParallelHitCallback& to) : to_(to) {}
        bool operator()(const ConstDatabase::Hit& hit) override { return to_(index, hit); }
        std::size_t index = 0;

    private:
        ConstDatabase::ParallelHitCallback& to_;
    } indexed(callback);

    const Program& p = impl_->program;
    const Vec3 dir{direction.x, direction.y, direction.z};
    Ray shot{Vec3{}, dir, Vec3{}, 0.0, 0.0};
    const bool oneMesh =
        (flags & ConstDatabase::NearestOnly) != 0 && p.code[0].opcode == Opcode::PushLeaf &&
        p.code[1].opcode == Opcode::Return && p.leaves[p.code[0].arg].shape.kind == Kind::Mesh &&
        p.leaves[p.code[0].arg].shape.mesh.accel;
    if (!oneMesh) {
        for (std::size_t i = 0; i < count; ++i) {
            indexed.index = i;
            shoot(Ray3D{origins[i], direction}, indexed, flags);
        }
        return;
    }
    // The lean path of shootOneMesh, its direction's work done once for all the rays.
    Impl::MeshDirection md;
    if (!impl_->meshDirection(dir, md))
        return;
    shot.unit = md.unit;
    shot.big = md.big;
    shot.scaledLength = md.len;
    const std::uint32_t leafIndex = p.code[0].arg;
    const Leaf& leaf = p.leaves[leafIndex];
    const Vec3 d = md.scaled;
    const int k = md.k;
    constexpr std::size_t kChunk = 64;
    Vec3 o[kChunk];
    double eps[kChunk], tMin[kChunk];
    bool found[kChunk], exitKnown[kChunk];
    // Raw storage: the queries fill what they find, and nothing else is read.
    alignas(Interval) unsigned char entryBytes[kChunk * sizeof(Interval)];
    Interval* entry = reinterpret_cast<Interval*>(entryBytes);
    for (std::size_t begin = 0; begin < count; begin += kChunk) {
        const std::size_t n = std::min(kChunk, count - begin);
        for (std::size_t i = 0; i < n; ++i) {
            const Vector3D& w = origins[begin + i];
            const Vec3 origin{w.x, w.y, w.z};
            eps[i] = originTolerance(origin);
            o[i] = impl_->meshPoint(leaf, origin);
            // A ray from a point that is not finite reports nothing.
            tMin[i] = isFinite(origin) ? scaledDistance(eps[i], -k) : NAN;
        }
        leaf.shape.mesh.accel->nearestEntries(o, tMin, n, d, INFINITY, found, entry, exitKnown);
        for (std::size_t i = 0; i < n; ++i) {
            if (!found[i])
                continue;
            const Vector3D& w = origins[begin + i];
            shot.origin = Vec3{w.x, w.y, w.z};
            indexed.index = begin + i;
            // A closed mesh's entry comes with its exit open: reported here, in line.
            if (!exitKnown[i])
                impl_->reportOpenMeshEntry(leafIndex, shot, entry[i], o[i], d, k, indexed);
            else
                impl_->reportMeshEntry(leafIndex, shot, eps[i], entry[i], true, o[i], d, k,
                                       indexed);
        }
    }
}

Selection::Selection(const Scene& scene, const PreparedMeshes& meshes,
                     const std::vector<std::uint32_t>& objects, const ProgramOptions& options)
    : impl_(std::make_unique<Impl>()) {
    impl_->program = compileProgram(scene, meshes, objects, options);
    const Program& p = impl_->program;
    if (p.code[0].opcode == Opcode::PushLeaf && p.code[1].opcode == Opcode::Return) {
        const Leaf& leaf = p.leaves[p.code[0].arg];
        impl_->meshInWorldFrame =
            leaf.shape.kind == Kind::Mesh && leaf.shapeFromWorld.isIdentityUpToZeroSigns();
        if (leaf.shape.kind == Kind::Mesh && leaf.shape.mesh.accel) {
            impl_->directionSlots = std::make_unique<Impl::DirectionSlot[]>(Impl::kDirectionSlots);
            impl_->oneMesh = &leaf;
            impl_->oneMeshIndex = p.code[0].arg;
        }
    }
    if (p.rootSet >= 0 && !p.sets[std::size_t(p.rootSet)].grid.empty())
        impl_->setDirectionSlots =
            std::make_unique<Impl::SetDirectionSlot[]>(Impl::kDirectionSlots);
}

void Selection::Impl::shootRootSet(const Ray3D& r, ConstDatabase::HitCallback& callback) const {
    // The searches take the ray's origin and unit direction from the report's Ray itself.
    Ray shot{coordinatesOf(r.origin), coordinatesOf(r.direction), Vec3{}, 0.0, 0.0};
    if (!isFinite(shot.origin))
        return;
    DirectionKey key;
    std::memcpy(key.bits, &shot.dir.x, sizeof key.bits[0]);
    std::memcpy(key.bits + 1, &shot.dir.y, sizeof key.bits[0]);
    std::memcpy(key.bits + 2, &shot.dir.z, sizeof key.bits[0]);
    // A slot per thread by its stack address, as shootOneMesh takes its own.
    const auto stackAddress = reinterpret_cast<std::uintptr_t>(&key);
    SetDirectionSlot& mine =
        setDirectionSlots[((stackAddress >> 16) * 0x9e3779b97f4a7c15ull) >> 60 &
                          (kDirectionSlots - 1)];
    if (mine.busy.exchange(true, std::memory_order_acquire))
        shootRootSetAside(shot, key, callback);
    else
        shootRootSetIn(mine, true, shot, key, callback);
}

void Selection::Impl::shootRootSetAside(Ray& shot, const DirectionKey& key,
                                        ConstDatabase::HitCallback& callback) const {
    SetDirectionSlot slot;
    shootRootSetIn(slot, false, shot, key, callback);
}

void Selection::Impl::prepareSetSlot(SetDirectionSlot& slot, Vec3 dir, const DirectionKey& key) {
    slot.key = key;
    slot.shoots = isFinite(dir) && unitDirection(dir, slot.unit, slot.big, slot.len);
    if (slot.shoots)
        slot.grid = MemberGrid::Direction(slot.unit);
}

void Selection::Impl::shootRootSetIn(SetDirectionSlot& slot, bool release, Ray& shot,
                                     const DirectionKey& key,
                                     ConstDatabase::HitCallback& callback) const {
    if (key.bits[0] != slot.key.bits[0] || key.bits[1] != slot.key.bits[1] ||
        key.bits[2] != slot.key.bits[2])
        prepareSetSlot(slot, shot.dir, key);
    if (!slot.shoots) {
        if (release)
            slot.busy.store(false, std::memory_order_release);
        return;
    }
    shot.unit = slot.unit;
    shot.big = slot.big;
    shot.scaledLength = slot.len;
    const double eps = originTolerance(shot.origin);
    // Raw storage: the search fills it when it finds a hit, and it is read only then.
    alignas(Interval) unsigned char raw[sizeof(Interval)];
    Interval& iv = *reinterpret_cast<Interval*>(raw);
    const bool found = nearestInRootSet(shot.origin, shot.unit, eps, iv, &slot.grid);
    if (release)
        slot.busy.store(false, std::memory_order_release);
    if (found && clip(iv, shot.unit, eps))
        report(iv, shot, callback);
}

void Selection::Impl::shootOneMesh(const Ray3D& r, ConstDatabase::HitCallback& callback) const {
    const Vec3 origin = coordinatesOf(r.origin);
    const Vec3 dir = coordinatesOf(r.direction);
    const auto stackAddress = reinterpret_cast<std::uintptr_t>(&origin);
    DirectionSlot& mine = directionSlots[((stackAddress >> 16) * 0x9e3779b97f4a7c15ull) >> 60 &
                                         (kDirectionSlots - 1)];
    if (mine.busy.exchange(true, std::memory_order_acquire))
        shootOneMeshAside(origin, dir, callback);
    else
        shootOneMeshIn(mine, true, origin, dir, callback);
}

void Selection::Impl::shootOneMeshAside(const Vec3& origin, const Vec3& dir,
                                        ConstDatabase::HitCallback& callback) const {
    DirectionSlot slot;
    shootOneMeshIn(slot, false, origin, dir, callback);
}

bool Selection::Impl::meshDirection(Vec3 dir, MeshDirection& out) const {
    if (!isFinite(dir) || !unitDirection(dir, out.unit, out.big, out.len))
        return false;
    const Vec3 d = meshVector(program.leaves[program.code[0].arg], out.unit);
    out.k = directionExponent(d);
    out.scaled = scaledBy(d, out.k);
    return true;
}

void Selection::Impl::prepareSlot(DirectionSlot& slot, const Vec3& dir) const {
    std::memcpy(slot.key.bits, &dir.x, sizeof slot.key.bits[0]);
    std::memcpy(slot.key.bits + 1, &dir.y, sizeof slot.key.bits[0]);
    std::memcpy(slot.key.bits + 2, &dir.z, sizeof slot.key.bits[0]);
    slot.shoots = meshDirection(dir, slot.dir);
    if (!slot.shoots)
        return;
    slot.unitDistances = slot.dir.k == 0 && slot.dir.big * slot.dir.len == 1.0;
    program.leaves[program.code[0].arg].shape.mesh.accel->prepareDirection(slot.dir.scaled,
                                                                           slot.mesh);
}

void Selection::Impl::shootOneMeshIn(DirectionSlot& slot, bool release, const Vec3& origin,
                                     const Vec3& dir, ConstDatabase::HitCallback& callback) const {
    if (!isKeyOf(slot.key, dir))
        prepareSlot(slot, dir);
    if (!slot.shoots) {
        if (release)
            slot.busy.store(false, std::memory_order_release);
        return;
    }
    // An origin that is not finite is not finite in the mesh's frame either (each coordinate
    // there takes every one of the origin's with a finite factor): the query finds nothing
    // from it, so it is not checked here.
    const double eps = originTolerance(origin);
    const Vec3 o = meshPoint(*oneMesh, origin);
    // Raw storage: the query fills what it finds, and the report reads it only after a hit.
    alignas(Interval) unsigned char raw[sizeof(Interval)];
    Interval& found = *reinterpret_cast<Interval*>(raw);
    const auto entry = slot.mesh.entryFound(o, scaledDistance(eps, -slot.dir.k), INFINITY, found);
    if (entry == MeshAccel::PreparedDirection::kNone) {
        if (release)
            slot.busy.store(false, std::memory_order_release);
        return;
    }
    if (entry == MeshAccel::PreparedDirection::kEntryAndExit) {
        // What the report needs of the slot, kept before it is given back.
        const Ray ray{origin, dir, slot.dir.unit, slot.dir.big, slot.dir.len};
        const Vec3 d = slot.dir.scaled;
        const int k = slot.dir.k;
        if (release)
            slot.busy.store(false, std::memory_order_release);
        reportMeshEntry(oneMeshIndex, ray, eps, found, true, o, d, k, callback);
        return;
    }
    // The common shot from outside a closed mesh: reportOpenMeshEntry()'s report, with what it
    // needs of the slot read before the slot is given back, and its exit and its normal's
    // fallback working the direction out again only when asked for.
    const bool unitDistances = slot.unitDistances;
    const double big = slot.dir.big, len = slot.dir.len;
    const int k = slot.dir.k;
    if (release)
        slot.busy.store(false, std::memory_order_release);
    const double tIn =
        unitDistances
            ? found.tIn
            : Ray{origin, dir, Vec3{}, big, len}.inUnitsOfDir(scaledDistance(found.tIn, k));
    const Vec3 w = meshNormalToWorld(*oneMesh, found.nIn);
    const double square = dot(w, w);
    // meshWorldNormal()'s division, and its fallback out of line.
    const Vec3 n =
        square >= 1e-290 && square <= 1e290 ? w / std::sqrt(square) : oneMeshNormalFallback(w, dir);
    const PendingOneMeshExit pending(*this, origin, dir, found);
    // Left undestroyed in raw storage, as reportEntry() leaves its record.
    alignas(HitRecord) unsigned char record[sizeof(HitRecord)];
    callback(*new (record) HitRecord(origin, dir, tIn, n, oneMesh, pending));
}

Selection::~Selection() = default;

Bounds3 Selection::bounds() const {
    return impl_->program.bounds;
}

std::size_t Selection::leafCount() const {
    return impl_->program.leaves.size();
}

void Selection::shoot(const Ray3D& ray, ConstDatabase::HitCallback& callback, int flags) const {
    if ((flags & ConstDatabase::NearestOnly) != 0 && impl_->directionSlots)
        impl_->shootOneMesh(ray, callback);
    else if ((flags & ConstDatabase::NearestOnly) != 0 && impl_->setDirectionSlots)
        impl_->shootRootSet(ray, callback);
    else
        shootProgram(ray, callback, flags);
}

void Selection::shootProgram(const Ray3D& ray, ConstDatabase::HitCallback& callback,
                             int flags) const {
    // The searches take the ray's origin and unit direction from the report's Ray itself, which
    // is then the only copy the shot keeps of them.
    Ray shot{coordinatesOf(ray.origin), coordinatesOf(ray.direction), Vec3{}, 0.0, 0.0};
    const Vec3& origin = shot.origin;
    const Vec3& dir = shot.dir;
    if (!isFinite(origin) || !isFinite(dir))
        return;
    if (!unitDirection(dir, shot.unit, shot.big, shot.scaledLength))
        return;
    const Vec3& unit = shot.unit;
    double eps = originTolerance(origin);
    bool nearestOnly = (flags & ConstDatabase::NearestOnly) != 0;
    const Program& p = impl_->program;
    if (nearestOnly && p.rootSet >= 0) {
        // Raw storage: the search fills it when it finds a hit, and it is read only then.
        alignas(Interval) unsigned char raw[sizeof(Interval)];
        Interval& iv = *reinterpret_cast<Interval*>(raw);
        if (impl_->nearestInRootSet(shot.origin, unit, eps, iv, nullptr) &&
            Impl::clip(iv, unit, eps))
            impl_->report(iv, shot, callback);
        return;
    }
    if (nearestOnly && p.rootFewSet) {
        // A set of few members makes its machine only when a member needs it.
        LazyMachine machine(p, shot.origin, unit);
        alignas(Interval) unsigned char raw[sizeof(Interval)];
        Interval& iv = *reinterpret_cast<Interval*>(raw);
        if (impl_->nearestInRootFewSet(machine, shot.origin, unit, eps, iv) &&
            Impl::clip(iv, unit, eps))
            impl_->report(iv, shot, callback);
        return;
    }
    Machine m(impl_->program, shot.origin, unit);
    if (nearestOnly && p.rootCutSet >= 0) {
        // Raw storage, as above: filled only when a hit is found.
        alignas(Interval) unsigned char raw[sizeof(Interval)];
        Interval& iv = *reinterpret_cast<Interval*>(raw);
        if (impl_->nearestInRootCutSet(m, eps, iv) && Impl::clip(iv, unit, eps))
            impl_->report(iv, shot, callback);
        return;
    }
    if (nearestOnly)
        m.runNearest(0, eps);
    else
        m.run(0);
    const Interval* list = m.top();
    for (std::size_t i = 0, n = m.topSize(); i < n; ++i) {
        Interval iv = list[i];
        if (!Impl::clip(iv, unit, eps))
            continue;
        if (!impl_->report(iv, shot, callback) || nearestOnly)
            return;
    }
}

} // namespace OSTREL::detail

// Binned SAH build of the BVH, emitted depth-first straight into the flat node array.
#include "bvh.h"

#include "huge_pages.h"
#include "parallel_parts.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <future>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace OSTREL::detail {

namespace {

#if !defined(__SSE2__)
float bitsFloat(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::uint32_t floatBits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The bits of `f` where `take` is false, else those of `g`: a select without a branch, as the
// rounding direction of a box's coordinate is a coin toss that a branch would mispredict.
std::uint32_t selectBits(bool take, std::uint32_t g, std::uint32_t f) {
    const std::uint32_t mask = 0u - static_cast<std::uint32_t>(take);
    return (g & mask) | (f & ~mask);
}

// The largest float at most x, for x in the range of float or clamped to its ends.
float floatAtMost(double x) {
    constexpr double kMax = std::numeric_limits<float>::max();
    const float f = x >= kMax ? FLT_MAX : (x < -kMax ? -INFINITY : static_cast<float>(x));
    // Where the cast rounded up, f is finite: the next float down (from either zero to the
    // smallest negative one).
    const std::uint32_t bits = floatBits(f);
    const std::uint32_t down = (bits & 0x7fffffffu) == 0 ? 0x80000001u
                               : (bits >> 31) == 0       ? bits - 1
                                                         : bits + 1;
    return bitsFloat(selectBits(static_cast<double>(f) > x, down, bits));
}

// The smallest float at least x, likewise.
float floatAtLeast(double x) {
    constexpr double kMax = std::numeric_limits<float>::max();
    const float f = x <= -kMax ? -FLT_MAX : (x > kMax ? INFINITY : static_cast<float>(x));
    const std::uint32_t bits = floatBits(f);
    const std::uint32_t up = (bits & 0x7fffffffu) == 0 ? 0x00000001u
                             : (bits >> 31) == 0       ? bits + 1
                                                       : bits - 1;
    return bitsFloat(selectBits(static_cast<double>(f) < x, up, bits));
}

#else
// The bits of the largest float at most x, for both lanes of x, in the low two lanes: the steps
// of the scalar code lane by lane, without branches (a value beyond float's range converts to an
// infinity, and is replaced as there).
__m128i floatsAtMost(__m128d x) {
    // Beyond float's range the conversion gives an infinity or the largest float: above it the
    // largest float is taken (the step below brings an infinity from a finite value down to it,
    // but not from infinity itself); below it the step from -FLT_MAX leads to minus infinity.
    const __m128d kMax = _mm_set1_pd(std::numeric_limits<float>::max());
    // A double lane's mask (all of its 64 bits alike) narrowed to the float lane of its place.
    auto narrow = [](__m128d mask) {
        const __m128 m = _mm_castpd_ps(mask);
        return _mm_castps_si128(_mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 0, 2, 0)));
    };
    const __m128i big = narrow(_mm_cmpge_pd(x, kMax));
    __m128i bits = _mm_castps_si128(_mm_cvtpd_ps(x));
    bits = _mm_or_si128(_mm_and_si128(big, _mm_castps_si128(_mm_set1_ps(FLT_MAX))),
                        _mm_andnot_si128(big, bits));
    // The next float down: from either zero the smallest negative one, else one step in
    // magnitude (down for a positive, up for a negative).
    const __m128i zero =
        _mm_cmpeq_epi32(_mm_and_si128(bits, _mm_set1_epi32(0x7fffffff)), _mm_setzero_si128());
    const __m128i negative = _mm_srai_epi32(bits, 31);
    const __m128i step =
        _mm_sub_epi32(_mm_and_si128(negative, _mm_set1_epi32(2)), _mm_set1_epi32(1));
    __m128i down = _mm_add_epi32(bits, step);
    down = _mm_or_si128(_mm_and_si128(zero, _mm_set1_epi32(static_cast<int>(0x80000001u))),
                        _mm_andnot_si128(zero, down));
    const __m128i roundedUp = narrow(_mm_cmpgt_pd(_mm_cvtps_pd(_mm_castsi128_ps(bits)), x));
    return _mm_or_si128(_mm_and_si128(roundedUp, down), _mm_andnot_si128(roundedUp, bits));
}
#endif

} // namespace

BvhBox BvhBox::fromDouble(Vec3 lo, Vec3 hi) {
    // Beyond float's range a box reaches out to infinity (and the cast is kept in range); within
    // it, the conversion rounds to nearest and the result steps outward where it rounded inward.
    BvhBox b;
#if defined(__SSE2__)
    // Two coordinates at a time. The smallest float at least x is the negation of the largest
    // at most -x (rounding to nearest is symmetric, and so are the range's ends and the steps),
    // so the high corner goes through the same steps negated.
    const __m128i low = floatsAtMost(_mm_set_pd(lo.y, lo.x)); // lo x, y
    const __m128i mixed = floatsAtMost(_mm_xor_pd(_mm_set_pd(hi.x, lo.z), _mm_set_pd(-0.0, 0.0)));
    const __m128i high = floatsAtMost(_mm_xor_pd(_mm_set_pd(hi.z, hi.y), _mm_set1_pd(-0.0)));
    // Written as the six floats in a row that a box is (see VecBounds): lo x, y, z, hi x, then
    // hi y, z, the high corner's signs flipped back.
    const __m128i first = _mm_xor_si128(_mm_unpacklo_epi64(low, mixed),
                                        _mm_set_epi32(static_cast<int>(0x80000000u), 0, 0, 0));
    const __m128i last = _mm_xor_si128(high, _mm_set1_epi32(static_cast<int>(0x80000000u)));
    unsigned char* out = reinterpret_cast<unsigned char*>(&b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * sizeof(float)), last);
#else
    b.lo[0] = floatAtMost(lo.x);
    b.lo[1] = floatAtMost(lo.y);
    b.lo[2] = floatAtMost(lo.z);
    b.hi[0] = floatAtLeast(hi.x);
    b.hi[1] = floatAtLeast(hi.y);
    b.hi[2] = floatAtLeast(hi.z);
#endif
    return b;
}

namespace {

constexpr int kBuckets = 12;

// Index of the highest set bit of a non-zero mask.
inline int highestBit(unsigned mask) {
#if defined(__GNUC__)
    return 31 - __builtin_clz(mask);
#else
    int k = 31;
    while (!(mask & (1u << k)))
        --k;
    return k;
#endif
}

// Below this depth splits follow the SAH; deeper, they halve the range, so the depth stays
// bounded whatever the input (log2 of the largest count stays well below the remaining room).
constexpr int kSahDepth = Bvh::kMaxDepth - 40;

// Twice the centre of a box along an axis (the factor does not matter for ordering).
inline float centre2(const BvhBox& b, int axis) {
    return b.lo[axis] + b.hi[axis];
}

// A range's box and the box of its primitives' (doubled) centres.
struct RangeBounds {
    BvhBox box, centres;

    void add(const BvhBox& b) {
        box.extend(b);
        for (int a = 0; a < 3; ++a) {
            float c = centre2(b, a);
            centres.lo[a] = std::min(centres.lo[a], c);
            centres.hi[a] = std::max(centres.hi[a], c);
        }
    }
    void add(const RangeBounds& r) {
        box.extend(r.box);
        centres.extend(r.centres);
    }
};

#if defined(__SSE2__)
static_assert(sizeof(BvhBox) == 6 * sizeof(float) && offsetof(BvhBox, hi) == 3 * sizeof(float),
              "a box is read as six floats in a row");

// RangeBounds in four vectors (lanes x, y, z and a copy of z), for the build's passes over
// primitives and buckets. Each minimum and maximum is taken as RangeBounds takes it, new value
// first (a NaN or a tie keeps what was there), so both give the same bits.
struct VecBounds {
    __m128 lo = _mm_set1_ps(INFINITY), hi = _mm_set1_ps(-INFINITY);
    __m128 centreLo = _mm_set1_ps(INFINITY), centreHi = _mm_set1_ps(-INFINITY);

    static void load(const BvhBox& b, __m128& lo, __m128& hi) {
        const float* f = reinterpret_cast<const float*>(&b);
        const __m128 first = _mm_loadu_ps(f);    // lo x, y, z, hi x
        const __m128 last = _mm_loadu_ps(f + 2); // lo z, hi x, y, z
        lo = _mm_shuffle_ps(first, first, _MM_SHUFFLE(2, 2, 1, 0));
        hi = _mm_shuffle_ps(last, last, _MM_SHUFFLE(3, 3, 2, 1));
    }
    void add(const BvhBox& b) {
        __m128 bl, bh;
        load(b, bl, bh);
        lo = _mm_min_ps(bl, lo);
        hi = _mm_max_ps(bh, hi);
        const __m128 c = _mm_add_ps(bl, bh);
        centreLo = _mm_min_ps(c, centreLo);
        centreHi = _mm_max_ps(c, centreHi);
    }
    void add(const VecBounds& r) {
        lo = _mm_min_ps(r.lo, lo);
        hi = _mm_max_ps(r.hi, hi);
        centreLo = _mm_min_ps(r.centreLo, centreLo);
        centreHi = _mm_max_ps(r.centreHi, centreHi);
    }
    // BvhBox::halfArea() of the box, with the same operations in the same order.
    float halfArea() const {
        if ((_mm_movemask_ps(_mm_cmple_ps(lo, hi)) & 7) != 7)
            return 0.0f;
        const __m128 d = _mm_sub_ps(hi, lo); // dx dy dz
        const __m128 p =
            _mm_mul_ps(d, _mm_shuffle_ps(d, d, _MM_SHUFFLE(0, 0, 2, 1))); // dx dy, dy dz, dz dx
        const float xy = _mm_cvtss_f32(p);
        const float yz = _mm_cvtss_f32(_mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)));
        const float zx = _mm_cvtss_f32(_mm_movehl_ps(p, p));
        return xy + yz + zx;
    }
    static void store(__m128 v, float out[3]) {
        alignas(16) float f[4];
        _mm_store_ps(f, v);
        out[0] = f[0];
        out[1] = f[1];
        out[2] = f[2];
    }
    RangeBounds bounds() const {
        RangeBounds r;
        store(lo, r.box.lo);
        store(hi, r.box.hi);
        store(centreLo, r.centres.lo);
        store(centreHi, r.centres.hi);
        return r;
    }
};
#endif

// The unused slots between a first child's subtree and its sibling built on another thread.
struct Gap {
    std::uint32_t begin, end;
};

// The threads a build may use besides the one that called it, and the gaps their subtrees leave
// (room for one per thread taken, reserved by the thread that calls the build).
class Workers {
public:
    Workers(unsigned extra, std::size_t maxTakes)
        : free_(static_cast<int>(extra)), takesLeft_(maxTakes), gaps_(maxTakes) {}

    // Takes a thread when one is free; then a gap must be recorded.
    bool take() {
        if (takesLeft_.fetch_sub(1, std::memory_order_relaxed) <= 0) {
            takesLeft_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        int n = free_.load(std::memory_order_relaxed);
        while (n > 0)
            if (free_.compare_exchange_weak(n, n - 1, std::memory_order_relaxed))
                return true;
        takesLeft_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    void give() { free_.fetch_add(1, std::memory_order_relaxed); }
    void record(Gap gap) { gaps_[recorded_.fetch_add(1, std::memory_order_relaxed)] = gap; }

    // After the build: the gaps in slot order.
    std::vector<Gap>& gaps() {
        gaps_.resize(recorded_.load());
        std::sort(gaps_.begin(), gaps_.end(),
                  [](const Gap& x, const Gap& y) { return x.begin < y.begin; });
        return gaps_;
    }

private:
    std::atomic<int> free_;
    std::atomic<std::ptrdiff_t> takesLeft_;
    std::atomic<std::size_t> recorded_{0};
    std::vector<Gap> gaps_;
};

// Emits nodes depth first into slots from `next` on. A subtree of c primitives has at most
// 2c - 1 nodes, so the subtree that starts at slot s stays within [s, s + 2c - 1): a second child
// built on another thread gets the slots past its first sibling's bound, and nothing written
// elsewhere overlaps it. The slots are raw storage; each emitted node is constructed in its own.
class Builder {
public:
    Builder(std::vector<BvhPrim>& prims, BvhNode* nodes, std::uint32_t next, unsigned maxLeaf,
            Workers& workers)
        : prims_(prims), nodes_(nodes), next_(next), maxLeaf_(maxLeaf), workers_(workers) {}

    // Ranges of at least this many primitives hand their second child to a free thread.
    static constexpr std::uint32_t kParallelMin = 50000;

    // One past the last slot written.
    std::uint32_t next() const { return next_; }
    // The number of nodes this builder and the ones it started emitted.
    std::uint32_t emitted() const { return emitted_; }

    RangeBounds boundsOf(std::uint32_t begin, std::uint32_t end) const {
#if defined(__SSE2__)
        VecBounds r;
        for (std::uint32_t i = begin; i < end; ++i)
            r.add(prims_[i].box);
        return r.bounds();
#else
        RangeBounds r;
        for (std::uint32_t i = begin; i < end; ++i)
            r.add(prims_[i].box);
        return r;
#endif
    }

    // Emits the subtree over [begin, end) whose bounds are `range`, depth first.
    void build(std::uint32_t begin, std::uint32_t end, int depth, const RangeBounds& range) {
        const std::uint32_t index = next_++;
        ++emitted_;
        new (&nodes_[index]) BvhNode();
        nodes_[index].box = range.box;

        std::uint32_t count = end - begin;
        if (count == 1) {
            makeLeaf(index, begin, count);
            return;
        }

        int axis = 0;
        float extent[3];
        for (int a = 0; a < 3; ++a)
            extent[a] = range.centres.hi[a] - range.centres.lo[a];
        if (extent[1] > extent[axis])
            axis = 1;
        if (extent[2] > extent[axis])
            axis = 2;

        const float scale = kBuckets / extent[axis];
        if (!(extent[axis] > 0.0f) || !std::isfinite(extent[axis]) || !std::isfinite(scale)) {
            // All centres coincide, or some lie beyond the range of float and would get a NaN
            // bucket: no binned split separates them, so cut the range in two.
            if (count <= maxLeaf_) {
                makeLeaf(index, begin, count);
                return;
            }
            split(index, begin, begin + count / 2, end, depth);
            return;
        }
        if (depth >= kSahDepth) {
            std::uint32_t mid = begin + count / 2;
            std::nth_element(prims_.begin() + begin, prims_.begin() + mid, prims_.begin() + end,
                             [axis](const BvhPrim& x, const BvhPrim& y) {
                                 return centre2(x.box, axis) < centre2(y.box, axis);
                             });
            split(index, begin, mid, end, depth);
            return;
        }

        // Two primitives that a leaf may hold stay one: a split costs kNodeCost (at least 2)
        // plus their areas over the node's, and the leaf costs 2. So do the costs the sweeps
        // below compute wherever the node's area is a number: a side's extents are at most the
        // node's, so the sides' areas are numbers too (at worst infinite), and no split's cost
        // comes to less than 2.
        static_assert(kNodeCost >= 2.0f, "two primitives are always cheaper as a leaf");
        if (count == 2 && maxLeaf_ >= 2 && std::isfinite(range.box.halfArea())) {
            makeLeaf(index, begin, count);
            return;
        }

        // Binned SAH.
#if defined(__SSE2__)
        VecBounds buckets[kBuckets];
#else
        RangeBounds buckets[kBuckets];
#endif
        std::uint32_t counts[kBuckets] = {};
        const float lo = range.centres.lo[axis];
        auto position = [&](const BvhBox& b) { return (centre2(b, axis) - lo) * scale; };
        auto bucketOf = [&](const BvhBox& b) {
            // Compared as a float first, so that a huge or NaN position never reaches the cast.
            float f = position(b);
#if defined(__SSE2__)
            // The same, without branches: a NaN gives 0, as the comparison above does.
            const __m128 clamped = _mm_min_ss(_mm_max_ss(_mm_set_ss(f), _mm_setzero_ps()),
                                              _mm_set_ss(float(kBuckets - 1)));
            return _mm_cvttss_si32(clamped);
#else
            return f >= 0.0f ? (f < kBuckets ? static_cast<int>(f) : kBuckets - 1) : 0;
#endif
        };
#if defined(__SSE2__)
        // Each bucket's bounds go through memory for every primitive added, and neighbours
        // mostly share a bucket: the two halves of a large range are binned side by side so
        // that two such chains run at once. A minimum or maximum that keeps the earlier value on
        // a tie is associative, so the first half's bounds joined with the second's are, bit for
        // bit, those of one pass in order.
        std::uint32_t i = begin;
        if (count >= 64) {
            VecBounds second[kBuckets];
            std::uint32_t secondCounts[kBuckets] = {};
            const std::uint32_t half = count / 2;
            for (std::uint32_t j = begin + half; i < begin + half; ++i, ++j) {
                const int k = bucketOf(prims_[i].box), m = bucketOf(prims_[j].box);
                ++counts[k];
                buckets[k].add(prims_[i].box);
                ++secondCounts[m];
                second[m].add(prims_[j].box);
            }
            for (std::uint32_t j = begin + 2 * half; j < end; ++j) {
                const int m = bucketOf(prims_[j].box);
                ++secondCounts[m];
                second[m].add(prims_[j].box);
            }
            for (int k = 0; k < kBuckets; ++k) {
                counts[k] += secondCounts[k];
                buckets[k].add(second[k]);
            }
            i = end;
        }
        for (; i < end; ++i) {
            int k = bucketOf(prims_[i].box);
            ++counts[k];
            buckets[k].add(prims_[i].box);
        }
#else
        for (std::uint32_t i = begin; i < end; ++i) {
            int k = bucketOf(prims_[i].box);
            ++counts[k];
            buckets[k].add(prims_[i].box);
        }
#endif

        // Cost of splitting after bucket k, swept from both sides.
        float cost[kBuckets - 1];
#if defined(__SSE2__)
        // Only the buckets in `used` are visited (bucket 0 and every filled one): an empty
        // bucket leaves a sweep's box and count as they were, so the cost after it is, bit for
        // bit, the cost after the used bucket before it, and it can neither become the best
        // split (the first least cost wins) nor change a side's bounds. A small range fills few
        // of the buckets, and most nodes are small.
        unsigned used = 1;
        for (int k = 1; k < kBuckets; ++k)
            used |= static_cast<unsigned>(counts[k] != 0) << k;
        constexpr unsigned kSplits = (1u << (kBuckets - 1)) - 1; // the buckets a split may follow
        {
            VecBounds acc;
            std::uint32_t n = 0;
            for (unsigned m = used & kSplits; m != 0; m &= m - 1) {
                const int k = lowestBit(m);
                acc.lo = _mm_min_ps(buckets[k].lo, acc.lo);
                acc.hi = _mm_max_ps(buckets[k].hi, acc.hi);
                n += counts[k];
                cost[k] = n * acc.halfArea();
            }
        }
        {
            // Downwards: the split after a used bucket takes the cost of the buckets above it,
            // 0 * 0 where there are none (the empty box's area is 0).
            VecBounds acc;
            std::uint32_t n = 0;
            float above = 0.0f;
            for (unsigned m = used; m != 0;) {
                const int k = highestBit(m);
                m &= ~(1u << k);
                if (k < kBuckets - 1)
                    cost[k] += above;
                acc.lo = _mm_min_ps(buckets[k].lo, acc.lo);
                acc.hi = _mm_max_ps(buckets[k].hi, acc.hi);
                n += counts[k];
                above = n * acc.halfArea();
            }
        }
#else
        {
            BvhBox acc;
            std::uint32_t n = 0;
            for (int k = 0; k < kBuckets - 1; ++k) {
                acc.extend(buckets[k].box);
                n += counts[k];
                cost[k] = n * acc.halfArea();
            }
        }
        {
            BvhBox acc;
            std::uint32_t n = 0;
            for (int k = kBuckets - 1; k >= 1; --k) {
                acc.extend(buckets[k].box);
                n += counts[k];
                cost[k - 1] += n * acc.halfArea();
            }
        }
#endif
        int best = 0;
#if defined(__SSE2__)
        for (unsigned m = used & kSplits & ~1u; m != 0; m &= m - 1) {
            const int k = lowestBit(m);
            if (cost[k] < cost[best])
                best = k;
        }
#else
        for (int k = 1; k < kBuckets - 1; ++k)
            if (cost[k] < cost[best])
                best = k;
#endif

        float area = range.box.halfArea();
        float splitCost = kNodeCost + (area > 0.0f ? cost[best] / area : 0.0f);
        if (count <= maxLeaf_ && splitCost >= static_cast<float>(count)) {
            makeLeaf(index, begin, count);
            return;
        }

        BvhPrim* first = prims_.data() + begin;
        // bucketOf(b) <= best, from the position alone: the bucket is the position truncated
        // and clamped, and a NaN position falls into bucket 0.
        const float limit = static_cast<float>(best + 1);
        BvhPrim* cut = std::partition(first, prims_.data() + end, [&](const BvhPrim& p) {
            return !(position(p.box) >= limit);
        });
        std::uint32_t mid = begin + static_cast<std::uint32_t>(cut - first);
        if (mid == begin || mid == end) { // cannot happen with both end buckets filled
            split(index, begin, begin + count / 2, end, depth);
            return;
        }
#if defined(__SSE2__)
        VecBounds left, right;
        for (unsigned m = used; m != 0; m &= m - 1) {
            const int k = lowestBit(m);
            (k <= best ? left : right).add(buckets[k]);
        }
        children(index, begin, mid, end, depth, left.bounds(), right.bounds());
#else
        RangeBounds left, right;
        for (int k = 0; k < kBuckets; ++k)
            (k <= best ? left : right).add(buckets[k]);
        children(index, begin, mid, end, depth, left, right);
#endif
    }

private:
    // A node visit costs about this many primitive tests (measured on large meshes: fewer,
    // fuller leaves also keep the tree small).
    static constexpr float kNodeCost = 2.0f;

    void makeLeaf(std::uint32_t index, std::uint32_t begin, std::uint32_t count) {
        nodes_[index].offset = begin;
        nodes_[index].count = static_cast<std::uint16_t>(count);
    }

    void split(std::uint32_t index, std::uint32_t begin, std::uint32_t mid, std::uint32_t end,
               int depth) {
        children(index, begin, mid, end, depth, boundsOf(begin, mid), boundsOf(mid, end));
    }

    // Builds both children of node `index`. The second child of a large range is built on
    // another thread where one is free.
    void children(std::uint32_t index, std::uint32_t begin, std::uint32_t mid, std::uint32_t end,
                  int depth, const RangeBounds& left, const RangeBounds& right) {
        if (end - begin >= kParallelMin && workers_.take()) {
            const std::uint32_t farBase = next_ + 2 * (mid - begin) - 1;
            Builder far(prims_, nodes_, farBase, maxLeaf_, workers_);
            std::future<void> task;
            try {
                task = std::async(std::launch::async, [&] {
                    far.build(mid, end, depth + 1, right);
                    workers_.give();
                });
            } catch (const std::system_error&) {
                workers_.give(); // no thread to be had: build it here
                far.build(mid, end, depth + 1, right);
            }
            build(begin, mid, depth + 1, left);
            if (task.valid())
                task.get();
            nodes_[index].offset = farBase;
            workers_.record({next_, farBase});
            next_ = far.next();
            emitted_ += far.emitted();
            return;
        }
        build(begin, mid, depth + 1, left);
        nodes_[index].offset = next_;
        build(mid, end, depth + 1, right);
    }

    std::vector<BvhPrim>& prims_;
    BvhNode* nodes_;
    std::uint32_t next_;
    std::uint32_t emitted_ = 0;
    unsigned maxLeaf_;
    Workers& workers_;
};

// Copies the nodes of the builder's slots [0, end) into `out`, without the gaps: as a build on
// one thread would have emitted them, since each gap lies between a first child's subtree and
// the second child's, which is where the second child would have started. A large array is
// copied in parts on a few threads.
void compact(const BvhNode* slots, std::uint32_t end, const std::vector<Gap>& gaps,
             std::uint32_t nodes, BvhNodes& out) {
    // The runs between the gaps: run k holds slots [from[k], to[k]) and lands at at[k]; a slot
    // at or past gaps[k].end moves down by shift[k + 1].
    const std::size_t runs = gaps.size() + 1;
    std::vector<std::uint32_t> from(runs), to(runs), at(runs), shift(runs, 0);
    for (std::size_t k = 0; k < runs; ++k) {
        from[k] = k == 0 ? 0 : gaps[k - 1].end;
        to[k] = k < gaps.size() ? gaps[k].begin : end;
        if (k > 0)
            shift[k] = shift[k - 1] + (gaps[k - 1].end - gaps[k - 1].begin);
        at[k] = from[k] - shift[k];
    }
    auto moved = [&](std::uint32_t slot) {
        const auto k = std::upper_bound(gaps.begin(), gaps.end(), slot,
                                        [](std::uint32_t x, const Gap& g) { return x < g.end; }) -
                       gaps.begin();
        return slot - shift[static_cast<std::size_t>(k)];
    };
    out.resize(nodes);
    forParts(nodes, 50000, [&](std::size_t, std::size_t begin, std::size_t stop) {
        for (std::size_t k = 0; k < runs; ++k) {
            const std::size_t lo = std::max<std::size_t>(begin, at[k]);
            const std::size_t hi = std::min<std::size_t>(stop, at[k] + (to[k] - from[k]));
            for (std::size_t i = lo; i < hi; ++i) {
                BvhNode n = slots[from[k] + (i - at[k])];
                if (!n.isLeaf())
                    n.offset = moved(n.offset);
                out[i] = n;
            }
        }
    });
}

// At most this many threads build at once (the calling one included).
constexpr unsigned kMaxThreads = 8;

} // namespace

Bvh Bvh::build(std::vector<BvhPrim> prims, unsigned maxLeaf, unsigned threads) {
    Bvh bvh;
    if (prims.empty())
        return bvh;
    maxLeaf = std::clamp(maxLeaf, 1u, 255u);
    // A binary tree with leaves of at least one primitive has fewer than 2n nodes; with the
    // usual leaf sizes about n, and only the slots written take memory.
    auto n = static_cast<std::uint32_t>(prims.size());
    // The slots are left unset: their pages are touched only where nodes are written.
    BvhNodes slots(2 * std::size_t(n) - 1);
    if (threads == 0)
        threads = usableThreads();
    threads = std::clamp(threads, 1u, kMaxThreads);
    // On one thread the nodes fill the slots from the front, so huge pages take no more memory
    // than the nodes do; on several, each run of slots a thread leaves would round up to whole
    // huge pages (tens of megabytes for a large tree).
    if (threads == 1)
        adviseHugePages(slots.data(), slots.size() * sizeof(BvhNode));
    Workers workers(threads - 1, 2 * (std::size_t(n) / Builder::kParallelMin) + 8);
    Builder builder(prims, slots.data(), 0, maxLeaf, workers);
    builder.build(0, n, 0, builder.boundsOf(0, n));
    const std::vector<Gap>& gaps = workers.gaps();
    if (gaps.empty()) {
        // Built on one thread: the slots hold the nodes in their final places already.
        slots.resize(builder.emitted());
        bvh.nodes_ = std::move(slots);
    } else {
        compact(slots.data(), builder.next(), gaps, builder.emitted(), bvh.nodes_);
    }
    bvh.order_.reserve(prims.size());
    adviseHugePages(bvh.order_.data(), prims.size() * sizeof(std::uint32_t));
    bvh.order_.resize(prims.size());
    forParts(prims.size(), 100000, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            bvh.order_[i] = prims[i].id;
    });
    return bvh;
}

QuadBvh::QuadBvh(const Bvh& bvh) {
    if (bvh.empty())
        return;
    std::size_t leaves = 0;
    for (const BvhNode& n : bvh.nodes())
        leaves += n.isLeaf() ? 1 : 0;
    nodes_.reserve(leaves / 2 + 1); // each node but the last few takes three or four children
    rootBox_ = bvh.bounds();
    for (int a = 0; a < 3; ++a)
        reach_[a] = std::max(std::fabs(rootBox_.lo[a]), std::fabs(rootBox_.hi[a]));
    rootRef_ = convert(bvh, 0);
    nodes_.shrink_to_fit();
}

std::uint32_t QuadBvh::convert(const Bvh& bvh, std::uint32_t node) {
    const BvhNode& n = bvh.nodes()[node];
    if (n.isLeaf())
        return kLeafBit | n.offset << 3 | (n.count - 1u);
    // The node's children, each inner one replaced by its own two.
    std::uint32_t kids[4];
    int count = 0;
    for (std::uint32_t k : {node + 1, n.offset}) {
        const BvhNode& c = bvh.nodes()[k];
        if (c.isLeaf()) {
            kids[count++] = k;
        } else {
            kids[count++] = k + 1;
            kids[count++] = c.offset;
        }
    }
    std::uint32_t index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
    for (int k = 0; k < 4; ++k) {
        BvhBox b; // empty: never met
        if (k < count)
            b = bvh.nodes()[kids[k]].box;
        for (int a = 0; a < 3; ++a) {
            nodes_[index].box[0][a][k] = b.lo[a];
            nodes_[index].box[1][a][k] = b.hi[a];
        }
        nodes_[index].child[k] = kEmpty;
    }
    for (int k = 0; k < count; ++k) {
        std::uint32_t ref = convert(bvh, kids[k]);
        nodes_[index].child[k] = ref;
    }
    return index;
}

} // namespace OSTREL::detail

// Building the member grid: a cell size from the members' own sizes, tried at a few scales, kept
// only when a ray would meet few members per cell.
#include "member_grid.h"

namespace OSTREL::detail {

namespace {

// Cells per axis at most, and cells in all at most per member.
constexpr int kMaxPerAxis = 1024;
constexpr double kMaxCellsPerMember = 8.0;
// A grid is kept when its cells that list anything list at most this many members on average,
// and a member falls in at most this many cells on average.
constexpr double kMaxRefsPerCell = 8.0;
constexpr double kMaxRefsPerMember = 8.0;

struct Layout {
    int n[3];
    double cells = 0.0, refs = 0.0;
};

} // namespace

MemberGrid MemberGrid::build(const std::vector<BvhPrim>& members) {
    MemberGrid g;
    if (members.size() < kMinMembers)
        return g;
    Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    std::vector<double> extent[3];
    for (const BvhPrim& m : members) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], double(m.box.lo[a]));
            hi[a] = std::max(hi[a], double(m.box.hi[a]));
            extent[a].push_back(double(m.box.hi[a]) - double(m.box.lo[a]));
        }
    }
    double largest = 0.0;
    for (int a = 0; a < 3; ++a) {
        if (!(std::isfinite(lo[a]) && std::isfinite(hi[a])))
            return g;
        largest = std::max(largest, hi[a] - lo[a]);
    }
    if (!(largest > 0.0) || !(largest < 1e300))
        return g;
    double median[3];
    for (int a = 0; a < 3; ++a) {
        auto mid = extent[a].begin() + std::ptrdiff_t(extent[a].size() / 2);
        std::nth_element(extent[a].begin(), mid, extent[a].end());
        median[a] = *mid;
    }

    // Widening of each box, so that rounding of the walk's cell arithmetic never loses a member
    // (see walk()): far above the error of positions within kReach extents of the grid.
    auto margin = [&](int a, double size) {
        return 1e-5 * size + 1e-9 * largest + 4e-16 * (std::fabs(lo[a]) + std::fabs(hi[a]));
    };
    // The cells c0..c1 of n along axis a that member m's widened box overlaps.
    auto axisRange = [&](int a, int n, const BvhPrim& m, int& c0, int& c1) {
        double size = (hi[a] - lo[a]) / n;
        double w = margin(a, size);
        double f0 = std::floor((double(m.box.lo[a]) - w - lo[a]) / size);
        double f1 = std::floor((double(m.box.hi[a]) + w - lo[a]) / size);
        c0 = int(std::clamp(f0, 0.0, double(n - 1)));
        c1 = int(std::clamp(f1, 0.0, double(n - 1)));
    };
    auto cellRange = [&](const Layout& s, const BvhPrim& m, int a, int& c0, int& c1) {
        axisRange(a, s.n[a], m, c0, c1);
    };
    // Cells along axis a for cells at least `scale` member sizes wide: of the counts up to
    // that, the one whose cells each hold the fewest members, so that a lattice of members
    // finds its own pitch.
    auto axisCells = [&](int a, double scale) {
        double e = hi[a] - lo[a];
        if (!(median[a] > 0.0) || !(e > 0.0))
            return 1;
        int top = int(std::clamp(std::floor(e / (scale * median[a])), 1.0, double(kMaxPerAxis)));
        // Fewer counts are tried for a large set, so that preparing it stays linear.
        int tries = int(std::clamp(4e6 / double(members.size()), 4.0, 64.0));
        int bottom = std::max({1, top / 2, top - tries + 1});
        int bestN = top;
        double bestShare = INFINITY;
        for (int n = top; n >= bottom; --n) {
            double overlaps = 0.0;
            for (const BvhPrim& m : members) {
                int c0, c1;
                axisRange(a, n, m, c0, c1);
                overlaps += double(c1 - c0 + 1);
            }
            double share = overlaps / n;
            if (share < bestShare) {
                bestShare = share;
                bestN = n;
            }
        }
        return bestN;
    };
    auto forCells = [&](const Layout& grid, const BvhPrim& m, auto&& fn) {
        int c0[3], c1[3];
        for (int a = 0; a < 3; ++a)
            cellRange(grid, m, a, c0[a], c1[a]);
        for (int z = c0[2]; z <= c1[2]; ++z)
            for (int y = c0[1]; y <= c1[1]; ++y)
                for (int x = c0[0]; x <= c1[0]; ++x)
                    fn(std::size_t(x) +
                       std::size_t(grid.n[0]) * (std::size_t(y) + std::size_t(grid.n[1]) * z));
    };

    // The finest scale whose cells list few members and whose members fall in few cells.
    Layout best;
    bool found = false;
    std::vector<std::uint32_t> occupied;
    for (double scale : {1.0, 1.5, 2.0, 3.0}) {
        Layout s;
        for (int a = 0; a < 3; ++a)
            s.n[a] = axisCells(a, scale);
        s.cells = double(s.n[0]) * s.n[1] * s.n[2];
        if (s.cells > kMaxCellsPerMember * double(members.size()) + 64.0)
            continue;
        occupied.assign(std::size_t(s.cells), 0);
        double nonEmpty = 0.0;
        for (const BvhPrim& m : members) {
            forCells(s, m, [&](std::size_t c) {
                s.refs += 1.0;
                nonEmpty += occupied[c]++ == 0 ? 1.0 : 0.0;
            });
        }
        if (s.refs <= kMaxRefsPerMember * double(members.size()) &&
            s.refs <= kMaxRefsPerCell * nonEmpty) {
            best = s;
            found = true;
            break;
        }
    }
    if (!found)
        return g;

    g.lo_ = lo;
    for (int a = 0; a < 3; ++a) {
        g.n_[a] = best.n[a];
        g.size_[a] = (hi[a] - lo[a]) / best.n[a];
        g.invSize_[a] = g.size_[a] > 0.0 ? 1.0 / g.size_[a] : 0.0;
        g.last_[a] = double(best.n[a] - 1);
        g.centre_[a] = 0.5 * (lo[a] + hi[a]);
        g.box_[a] = lo[a];
        g.box_[3 + a] = hi[a];
    }
    g.reach_ = kReach * largest;
    std::size_t cells = std::size_t(best.cells);
    std::vector<std::uint32_t> count(cells + 1, 0);
    for (const BvhPrim& m : members)
        forCells(best, m, [&](std::size_t c) { ++count[c + 1]; });
    for (std::size_t c = 0; c < cells; ++c)
        count[c + 1] += count[c];
    g.cellStart_ = count;
    g.refs_.resize(count[cells]);
    g.boxes_.reserve(members.size());
    for (std::size_t k = 0; k < members.size(); ++k) {
        const BvhBox& b = members[k].box;
        Entry e{{b.lo[0], b.lo[1], b.lo[2], b.hi[0], b.hi[1], b.hi[2]}, members[k].id, {}};
        for (int a = 0; a < 3; ++a) {
            int c0, c1;
            cellRange(best, members[k], a, c0, c1);
            e.cells[a] = std::uint16_t(c0);
            e.cells[3 + a] = std::uint16_t(c1);
        }
        g.boxes_.push_back(e);
        forCells(best, members[k], [&](std::size_t c) { g.refs_[count[c]++] = std::uint32_t(k); });
    }
    return g;
}

} // namespace OSTREL::detail

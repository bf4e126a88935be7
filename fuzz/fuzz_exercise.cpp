/*
 * Exercises a loaded database and aborts as soon as an answer breaks an invariant.
 * exerciseDatabase reads the names, then selects objects in turn, checking the box of each
 * selection and shooting rays at it. The rays go through checkRay, which shoots each one three
 * ways with a Checker as the callback: the Checker judges single hits and their order, and
 * checkRay compares the three records afterwards. Failures end in fail, which does not return, so
 * later code may rely on what was checked before. The remaining functions name scratch files and
 * remove them at a normal exit.
 */
#include "fuzz_exercise.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ostrel_fuzz {

using OSTREL::ConstDatabase;
using OSTREL::Ray3D;
using OSTREL::Vector3D;

void fail(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::fflush(stderr);
    // abort skips the atexit handlers, so the files named by scratchDatabase stay on disk after a
    // broken invariant.
    std::abort();
}

namespace {

struct HitRecord {
    double tIn, tOut;
};

bool hasNaN(const Vector3D& v) {
    return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z);
}

bool isFinite(const Vector3D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

std::string show(const Vector3D& v) {
    char buf[128];
    // 17 significant digits bring a double back exactly, so a printed ray can be shot again bit
    // for bit.
    std::snprintf(buf, sizeof buf, "(%.17g, %.17g, %.17g)", v.x, v.y, v.z);
    return buf;
}

std::string show(const Ray3D& ray) {
    return "ray from " + show(ray.origin) + " along " + show(ray.direction);
}

void checkNormal(const Vector3D& n, const char* which, const Ray3D& ray) {
    double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A NaN length compares false with the tolerance, so the isFinite test is what catches it.
    if (!isFinite(n) || std::fabs(len - 1.0) > 1e-6)
        fail(std::string(which) + " normal " + show(n) + " is not a finite unit vector, " +
             show(ray));
}

// Records every hit and checks each one as it comes.
class Checker : public ConstDatabase::HitCallback {
public:
    Checker(const Ray3D& ray, std::size_t stopAfter) : ray_(ray), stopAfter_(stopAfter) {}

    bool operator()(const ConstDatabase::Hit& hit) override {
        // A record already at the limit means the previous call answered false. With a limit of 1,
        // a second call ends here.
        if (hits.size() >= stopAfter_)
            fail("callback called again after answering false, " + show(ray_));
        double tIn = hit.DistanceIn();
        double tOut = hit.DistanceOut();
        if (std::isnan(tIn) || std::isnan(tOut))
            fail("NaN distance, " + show(ray_));
        if (!(tIn >= 0.0))
            fail("entry distance " + std::to_string(tIn) + " below 0, " + show(ray_));
        if (!(tIn <= tOut))
            fail("entry after exit, " + show(ray_));
        // Touching intervals pass: [2, 3] may follow [1, 2], but [1.5, 3] may not.
        if (!hits.empty() && tIn < hits.back().tOut)
            fail("hits out of order or overlapping, " + show(ray_));
        checkNormal(hit.EntryNormal(), "entry", ray_);
        checkNormal(hit.ExitNormal(), "exit", ray_);
        if (std::isfinite(tIn) && hasNaN(hit.PointIn()))
            fail("NaN entry point, " + show(ray_));
        if (std::isfinite(tOut) && hasNaN(hit.PointOut()))
            fail("NaN exit point, " + show(ray_));
        if (hit.ColorAvailable()) {
            // The negated range test also fails on a NaN component.
            for (double c : {hit.RedValue(), hit.GreenValue(), hit.BlueValue()})
                if (!(c >= 0.0 && c <= 1.0))
                    fail("colour component outside [0, 1], " + show(ray_));
        }
        const char* name = hit.ObjectName();
        if (name == nullptr || *name == '\0')
            fail("hit without an object name, " + show(ray_));
        hits.push_back({tIn, tOut});
        return hits.size() < stopAfter_;
    }

    std::vector<HitRecord> hits;

private:
    Ray3D ray_;
    std::size_t stopAfter_;
};

bool closeEnough(double a, double b) {
    // Equal infinities must be caught here, as their difference is NaN. For finite values the
    // tolerance is 1e-9 up to size 1 and grows with the values beyond it: 1e-3 at 1e6.
    if (a == b)
        return true;
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

} // namespace

std::size_t checkRay(const ConstDatabase& db, const Ray3D& ray) {
    // OSTREL_FUZZ_TRACE=1 prints each ray before it is shot, to turn a crash into a test case.
    static const bool trace = std::getenv("OSTREL_FUZZ_TRACE") != nullptr;
    if (trace)
        std::fprintf(stderr, "shooting %s\n", show(ray).c_str());
    Checker all(ray, SIZE_MAX);
    db.ShootRay(ray, all, 0);
    Checker nearest(ray, SIZE_MAX);
    db.ShootRay(ray, nearest, ConstDatabase::NearestOnly);
    Checker first(ray, 1);
    db.ShootRay(ray, first, 0);

    if (nearest.hits.size() > 1)
        fail("NearestOnly reported " + std::to_string(nearest.hits.size()) + " hits, " + show(ray));
    if (all.hits.empty() != nearest.hits.empty())
        fail(std::string("NearestOnly ") + (nearest.hits.empty() ? "missed" : "hit") +
             " where the full shot " + (all.hits.empty() ? "missed" : "hit") + ", " + show(ray));
    // The emptiness test above has made both records agree, so when one has a hits[0] the other
    // has it too.
    if (!all.hits.empty() && (!closeEnough(all.hits[0].tIn, nearest.hits[0].tIn) ||
                              !closeEnough(all.hits[0].tOut, nearest.hits[0].tOut)))
        fail("NearestOnly gave another first interval than the full shot, " + show(ray));
    if (first.hits.size() != std::min<std::size_t>(all.hits.size(), 1))
        fail("a shot stopped after its first hit reported another count, " + show(ray));
    return all.hits.size();
}

void checkBox(const ConstDatabase& db) {
    Vector3D lo = db.BoundingBoxMinima();
    Vector3D hi = db.BoundingBoxMaxima();
    if (hasNaN(lo) || hasNaN(hi))
        fail("NaN in a bounding box: " + show(lo) + " to " + show(hi));
    // Only all six infinities together mean an empty selection; a box with lo.x = +inf and hi.x =
    // 1 falls through and fails below. A flat box, with minima equal to maxima, passes.
    bool empty = lo.x == INFINITY && lo.y == INFINITY && lo.z == INFINITY && hi.x == -INFINITY &&
                 hi.y == -INFINITY && hi.z == -INFINITY;
    if (!empty && !(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z))
        fail("bounding box minima above maxima: " + show(lo) + " to " + show(hi));
}

namespace {

// Picks a finite aim on one axis: the middle of [lo, hi], the finite end when only one is finite,
// or 0 when neither is, as for an empty box. Halving before adding keeps two ends near the largest
// double from overflowing.
double centreOf(double lo, double hi) {
    if (std::isfinite(lo) && std::isfinite(hi))
        return lo * 0.5 + hi * 0.5;
    if (std::isfinite(lo))
        return lo;
    if (std::isfinite(hi))
        return hi;
    return 0.0;
}

// Rays from outside the box towards its centre along the axes and a diagonal, one from the
// centre outwards, and one grazing a corner.
void shootAtSelection(const ConstDatabase& db) {
    Vector3D lo = db.BoundingBoxMinima();
    Vector3D hi = db.BoundingBoxMaxima();
    Vector3D c(centreOf(lo.x, hi.x), centreOf(lo.y, hi.y), centreOf(lo.z, hi.z));
    // At least 1, so that a point-sized or empty box still gets rays from a distance; infinite
    // extents are left out.
    double span = 1.0;
    for (double d : {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z})
        if (std::isfinite(d))
            span = std::max(span, d);
    const Vector3D dirs[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0.3, -0.5, 0.81}};
    for (const Vector3D& d : dirs) {
        // Starts two spans back along d: with the centre at 0 and a span of 4, the +x ray leaves
        // from x = -8.
        Ray3D ray{Vector3D(c.x - 2 * span * d.x, c.y - 2 * span * d.y, c.z - 2 * span * d.z), d};
        checkRay(db, ray);
    }
    checkRay(db, Ray3D{c, Vector3D(0.2, 0.7, -0.1)});
    // Runs along the box's lower edge in y and z. Empty boxes and those open downwards have no
    // finite corner to aim at.
    if (isFinite(lo))
        checkRay(db, Ray3D{Vector3D(lo.x - span, lo.y, lo.z), Vector3D(1, 0, 0)});
}

} // namespace

void exerciseDatabase(ConstDatabase& db) {
    if (const char* title = db.Title())
        (void)std::string(title);
    if (const char* units = db.Units())
        (void)std::string(units);

    std::vector<std::string> top;
    for (auto it = db.FirstTopObject(); it.Good(); ++it) {
        const char* name = it.Name();
        if (name == nullptr)
            fail("a good iterator gave a null name");
        top.emplace_back(name);
    }
    std::vector<std::string> all = db.ObjectNames();
    if (top.size() > all.size())
        fail("more top-level objects than objects");

    ConstDatabase::ObjectInfo info;
    for (std::size_t i = 0; i < std::min<std::size_t>(all.size(), 32); ++i)
        if (!db.DescribeObject(all[i].c_str(), info))
            fail("a listed object '" + all[i] + "' cannot be described");

    checkBox(db); // empty selection
    // The caps of 32 and 8 bound the work for one input. Each top-level object is tried alone,
    // hence the UnSelectAll before each Select.
    for (std::size_t i = 0; i < std::min<std::size_t>(top.size(), 8); ++i) {
        db.UnSelectAll();
        db.Select(top[i].c_str());
        checkBox(db);
        shootAtSelection(db);
    }
    // Inner objects and a union of several.
    db.UnSelectAll();
    // Counts back from the end of the list: of 10 names, positions 9 down to 2.
    for (std::size_t i = 0; i < std::min<std::size_t>(all.size(), 8); ++i)
        db.Select(all[all.size() - 1 - i].c_str());
    db.Select("no such object");
    checkBox(db);
    shootAtSelection(db);
    db.UnSelectAll();
    checkBox(db);
}

std::string tempPath(const char* suffix) {
    // The process id keeps fuzzers running side by side apart, but two calls with one suffix in
    // one process give the same name.
    const char* dir = std::getenv("TMPDIR");
    std::string base = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
    return base + "/ostrel-fuzz-" + std::to_string(::getpid()) + suffix;
}

void removeDatabase(const std::string& path) {
    // The empty suffix is the database itself. A missing file is no error, as the answer of unlink
    // is dropped.
    for (const char* extra : {"", "-journal", "-wal", "-shm"})
        ::unlink((path + extra).c_str());
}

namespace {

std::vector<std::string>& scratchFiles() {
    static std::vector<std::string> files;
    return files;
}

void removeScratchFiles() {
    for (const std::string& path : scratchFiles())
        removeDatabase(path);
}

} // namespace

std::string scratchDatabase(const char* suffix) {
    // Registered after the list exists, so the handler runs before the list is destroyed.
    if (scratchFiles().empty())
        std::atexit(removeScratchFiles);
    scratchFiles().push_back(tempPath(suffix));
    return scratchFiles().back();
}

} // namespace ostrel_fuzz

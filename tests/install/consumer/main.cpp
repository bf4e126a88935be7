// A program built against the installed geometry library: loads a database, lists its
// top-level objects and shoots a small grid of rays at each through its bounding box.
// Exits 0 when the file loads and at least one object is hit.
#include <ostrel/ostrel.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

class CountHits : public OSTREL::ConstDatabase::HitCallback {
public:
    bool operator()(const OSTREL::ConstDatabase::Hit&) override {
        ++hits;
        return true;
    }
    int hits = 0;
};

bool finite(const OSTREL::Vector3D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Rays along -x from beyond the box, on a 9 x 9 grid over its y-z extent.
int hitsThroughBox(const OSTREL::ConstDatabase& db) {
    const OSTREL::Vector3D lo = db.BoundingBoxMinima();
    const OSTREL::Vector3D hi = db.BoundingBoxMaxima();
    if (!finite(lo) || !finite(hi))
        return 0;
    CountHits count;
    const int n = 9;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            OSTREL::Ray3D ray;
            ray.origin =
                OSTREL::Vector3D(hi.x + 1.0 + (hi.x - lo.x), lo.y + (hi.y - lo.y) * (i + 0.5) / n,
                                 lo.z + (hi.z - lo.z) * (j + 0.5) / n);
            ray.direction = OSTREL::Vector3D(-1.0, 0.0, 0.0);
            db.ShootRay(ray, count, OSTREL::ConstDatabase::NearestOnly);
        }
    }
    return count.hits;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DATABASE.g\n", argv[0]);
        return 2;
    }
    std::printf("library version %s\n", OSTREL_VERSION_STRING);

    OSTREL::ConstDatabase db;
    if (!db.LoadFile(argv[1])) {
        std::fprintf(stderr, "%s: %s\n", argv[1], db.LastError());
        return 1;
    }
    std::printf("title: %s\n", db.Title() ? db.Title() : "(none)");

    std::vector<std::string> names;
    for (auto it = db.FirstTopObject(); it.Good(); ++it)
        names.emplace_back(it.Name());

    int objectsHit = 0;
    for (const std::string& name : names) {
        db.UnSelectAll();
        db.Select(name.c_str());
        const int hits = hitsThroughBox(db);
        std::printf("object %s: %d of 81 rays hit\n", name.c_str(), hits);
        if (hits > 0)
            ++objectsHit;
    }
    if (objectsHit == 0) {
        std::fprintf(stderr, "%s: no ray hit any of %zu top-level objects\n", argv[1],
                     names.size());
        return 1;
    }
    return 0;
}

// Prints, for every ray of the renderer's frame of a database's object and for a few sets of
// oblique rays through it (from outside, and from the centre of its box), the nearest hit as the
// caller sees it: entry and exit distances and normals as exact hexadecimal doubles, one line a
// ray. Two builds agree ray by ray when their outputs compare equal (cmp), the check for a change
// that must not move any hit. With `parallel`, the rays of one direction go to
// ShootParallelRays together, which must print the same.
#include "workloads.h"

#include <ostrel/database.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

class Recorder : public OSTREL::ConstDatabase::HitCallback {
public:
    bool operator()(const OSTREL::ConstDatabase::Hit& hit) override {
        found = true;
        tIn = hit.DistanceIn();
        nIn = hit.EntryNormal();
        tOut = hit.DistanceOut();
        nOut = hit.ExitNormal();
        return true;
    }
    bool found = false;
    double tIn = 0, tOut = 0;
    OSTREL::Vector3D nIn, nOut;
};

void print(const Recorder& r) {
    if (!r.found) {
        std::printf("-\n");
        return;
    }
    std::printf("%a %a %a %a %a %a %a %a\n", r.tIn, r.nIn.x, r.nIn.y, r.nIn.z, r.tOut, r.nOut.x,
                r.nOut.y, r.nOut.z);
}

class ParallelRecorder : public OSTREL::ConstDatabase::ParallelHitCallback {
public:
    explicit ParallelRecorder(std::vector<Recorder>& to) : to_(to) {}
    bool operator()(std::size_t index, const OSTREL::ConstDatabase::Hit& hit) override {
        return to_[index](hit);
    }

private:
    std::vector<Recorder>& to_;
};

// The rays in order; with `parallel`, each run of rays of one direction goes to
// ShootParallelRays at once, else each ray to ShootRay.
void shootAll(const OSTREL::ConstDatabase& db, const std::vector<OSTREL::Ray3D>& rays,
              bool parallel) {
    for (std::size_t begin = 0; begin < rays.size();) {
        std::size_t end = begin + 1;
        if (parallel) {
            const OSTREL::Vector3D& d = rays[begin].direction;
            while (end < rays.size() && rays[end].direction.x == d.x &&
                   rays[end].direction.y == d.y && rays[end].direction.z == d.z)
                ++end;
        }
        std::vector<Recorder> hits(end - begin);
        if (parallel) {
            std::vector<OSTREL::Vector3D> origins;
            for (std::size_t i = begin; i < end; ++i)
                origins.push_back(rays[i].origin);
            ParallelRecorder recorder(hits);
            db.ShootParallelRays(origins.data(), origins.size(), rays[begin].direction, recorder,
                                 OSTREL::ConstDatabase::NearestOnly);
        } else {
            db.ShootRay(rays[begin], hits[0], OSTREL::ConstDatabase::NearestOnly);
        }
        for (const Recorder& r : hits)
            print(r);
        begin = end;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "parallel")) {
        std::cerr << "usage: " << argv[0] << " FILE OBJECT [parallel]\n";
        return 2;
    }
    OSTREL::ConstDatabase db;
    if (!db.LoadFile(argv[1])) {
        std::cerr << argv[0] << ": " << db.LastError() << "\n";
        return 1;
    }
    db.Select(argv[2]);
    const OSTREL::Vector3D lo = db.BoundingBoxMinima(), hi = db.BoundingBoxMaxima();
    const double cx = 0.5 * (lo.x + hi.x), cy = 0.5 * (lo.y + hi.y), cz = 0.5 * (lo.z + hi.z);
    const double side = std::fmax(hi.x - lo.x, hi.y - lo.y);
    std::vector<OSTREL::Ray3D> rays;
    OSTREL::Ray3D ray;
    // The renderer's frame: along +z through the pixel centres of the box's x/y square.
    ray.direction = OSTREL::Vector3D(0, 0, 1);
    for (int row = 0; row < ostrel_bench::raysPerSide; ++row)
        for (int col = 0; col < ostrel_bench::raysPerSide; ++col) {
            ray.origin = OSTREL::Vector3D(cx - side / 2 + (col + 0.5) * side / 500,
                                          cy + side / 2 - (row + 0.5) * side / 500, lo.z - 1);
            rays.push_back(ray);
        }
    // Oblique parallel rays from outside, and rays from the centre in all directions.
    const OSTREL::Vector3D dirs[] = {{0.3, -0.2, 1}, {-1, 0.7, 0.1}, {1e-3, 1, -2e-9}};
    for (const auto& d : dirs)
        for (int i = 0; i < 200; ++i)
            for (int j = 0; j < 200; ++j) {
                const double u = (i + 0.5) / 200 - 0.5, v = (j + 0.5) / 200 - 0.5;
                ray.direction = d;
                // An origin plane across the direction, well outside the box.
                ray.origin =
                    OSTREL::Vector3D(cx + 1.5 * side * (u - d.x), cy + 1.5 * side * (v - d.y),
                                     cz - 1.5 * side * d.z + side * u * v);
                rays.push_back(ray);
            }
    for (int i = 0; i < 300; ++i)
        for (int j = 0; j < 300; ++j) {
            const double a = 6.283185307179586 * i / 300, b = 3.141592653589793 * (j + 0.5) / 300;
            ray.origin = OSTREL::Vector3D(cx, cy, cz);
            ray.direction =
                OSTREL::Vector3D(std::cos(a) * std::sin(b), std::sin(a) * std::sin(b), std::cos(b));
            rays.push_back(ray);
        }
    shootAll(db, rays, argc == 4);
    return 0;
}

// Ray-shooting benchmarks of the library on the renderer's workload: one frame of parallel rays
// with a nearest-hit ShootRay each, single thread; loading plus preparing the largest mesh; the
// first Select of a large group; and loading, selecting and shooting a group of a million
// repeats. The databases are written once into a temporary directory.
#include "csg_scenes.h"
#include "frame.h"
#include "g_writer.h"
#include "workloads.h"

#include <ostrel/database.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

using ostrel_bench::RayGrid;

// The temporary directory with the databases, removed at exit.
class Workspace {
public:
    Workspace() {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable
        // string, and it holds the real directory name only after the call.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ostrel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary directory");
        dir_ = pattern;
    }
    ~Workspace() {
        // The overload with an error code reports a failed removal there instead of throwing,
        // which from a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // The destructor deletes the directory, so a copy going out of scope would remove the
    // databases that the other object still names.
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    std::string file(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

Workspace& workspace() {
    // Created on first use, which happens only when a case that needs a database runs. Registering
    // the cases in main therefore creates no directory.
    static Workspace instance;
    return instance;
}

// A written database with its rays; loaded once and kept for every run of a case.
struct Workload {
    std::string path;
    // Name of the object in the file that is passed to Select.
    std::string object;
    RayGrid grid;
    std::size_t triangles = 0; // meshes: what the file must hold
    // Stays null until loaded() has finished every check; from then on all cases that share this
    // workload shoot at the same selected database.
    std::unique_ptr<OSTREL::ConstDatabase> db;
    // Once set, loaded() does not try again, and each later run of the case is skipped with this
    // same reason.
    std::string error;
};

Workload& meshWorkload(const ostrel_bench::MeshSize& size) {
    static std::map<int, Workload> cache;
    // The benchmark library may call a case several times while it looks for a suitable iteration
    // count, and several cases share a mesh. Only the first call for a given n finds a fresh entry
    // and writes the file. References to map entries stay valid when others are added, so the
    // caller may keep the result.
    auto [it, fresh] = cache.try_emplace(size.n);
    Workload& w = it->second;
    if (fresh) {
        const ostrel_bench::Mesh mesh = ostrel_bench::makeCubeSphere(size.n);
        w.path = workspace().file(std::string("mesh_") + size.label + ".g");
        w.object = ostrel_bench::meshObjectName;
        w.grid = ostrel_bench::meshRayGrid(mesh);
        // A count other than zero also switches on the closed-mesh check in loaded(); the other
        // kinds of workload leave it at zero and skip that check.
        w.triangles = mesh.triangleCount();
        ostrel_bench::writeMeshDatabase(w.path, mesh);
    }
    return w;
}

// A pile of coincident triangles (see workloads.h), seen along +z.
Workload& pileWorkload(const std::string& label, ostrel_bench::Mesh (*make)(int), int count) {
    // The label is both the key and the file name, so each pair of maker and count needs its own
    // label. With a shared label, the second pile would silently be measured on the triangles of
    // the first.
    static std::map<std::string, Workload> cache;
    auto [it, fresh] = cache.try_emplace(label);
    Workload& w = it->second;
    if (fresh) {
        const ostrel_bench::Mesh mesh = make(count);
        w.path = workspace().file(label + ".g");
        w.object = ostrel_bench::meshObjectName;
        w.grid = ostrel_bench::meshRayGrid(mesh);
        ostrel_bench::writeMeshDatabase(w.path, mesh);
    }
    return w;
}

Workload& csgWorkload(int gridSize) {
    static std::map<int, Workload> cache;
    auto [it, fresh] = cache.try_emplace(gridSize);
    Workload& w = it->second;
    if (fresh) {
        // A grid size of 10 is written to csg_10.g; the prefix keeps these files apart from the
        // mesh ones in the shared directory.
        w.path = workspace().file("csg_" + std::to_string(gridSize) + ".g");
        w.object = ostrel_bench::csgObjectName;
        w.grid = ostrel_bench::csgRayGrid(gridSize);
        ostrel_bench::writeCsgGridDatabase(w.path, gridSize);
    }
    return w;
}

Workload& csgSceneWorkload(const ostrel_bench::CsgScene& scene) {
    // Scenes are told apart by label alone: one whose label is already known gets the file and the
    // ray grid of the first. Callers build the scene anew for each run, but after the first run
    // only its label is used.
    static std::map<std::string, Workload> cache;
    auto [it, fresh] = cache.try_emplace(scene.label);
    Workload& w = it->second;
    if (fresh) {
        w.path = workspace().file(scene.label + ".g");
        w.object = ostrel_bench::csgSceneObjectName;
        w.grid = scene.grid;
        ostrel_bench::writeCsgSceneDatabase(w.path, scene);
    }
    return w;
}

// Loads and selects the workload's object; on failure returns null and keeps the reason.
const OSTREL::ConstDatabase* loaded(Workload& w) {
    // Either outcome of an earlier call is final. After a failure db is still null, so this one
    // return serves both cases.
    if (w.db || !w.error.empty())
        return w.db.get();
    auto db = std::make_unique<OSTREL::ConstDatabase>();
    if (!db->LoadFile(w.path.c_str())) {
        w.error = std::string("load failed: ") + db->LastError();
        return nullptr;
    }
    db->Select(w.object.c_str());
    if (w.triangles != 0) {
        // A benchmark over a mesh the library does not see as the intended solid measures
        // nothing useful.
        OSTREL::ConstDatabase::ObjectInfo info;
        // The fields of info are read only if DescribeObject succeeded, because the conditions are
        // evaluated from left to right.
        if (!db->DescribeObject(w.object.c_str(), info) || info.triangleCount != w.triangles ||
            !info.closed) {
            w.error = "the cube-sphere is not loaded as a closed mesh of " +
                      std::to_string(w.triangles) + " triangles";
            return nullptr;
        }
    }
    // Handed over only now, so the early returns above destroy the database and leave w.db null.
    w.db = std::move(db);
    return w.db.get();
}

// The value of batch picks the shooter: 0 sends single rays, 1 whole rows, and any other value
// square tiles of that side, so 8 means tiles of 8 x 8. The flags reach only the single-ray
// shooter. A tile side of 1 cannot be asked for, since it would select rows.
void runFrames(benchmark::State& state, Workload& w, int flags = OSTREL::ConstDatabase::NearestOnly,
               int batch = 0) {
    // Loading and selecting happen ahead of the timing loop, so a frame's figure contains neither,
    // not even in the first run.
    const OSTREL::ConstDatabase* db = loaded(w);
    if (db == nullptr) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    ostrel_bench::FrameResult frame;
    for (auto _ : state) {
        frame = batch == 0   ? ostrel_bench::shootFrame(*db, w.grid, flags)
                : batch == 1 ? ostrel_bench::shootFrameParallel(*db, w.grid)
                             : ostrel_bench::shootFrameTiles(*db, w.grid, batch);
        // Makes the compiler treat the result as used, so it cannot drop the shooting as dead
        // code. After the loop, frame holds the last iteration's result, from which the counters
        // below are taken.
        benchmark::DoNotOptimize(frame);
    }
    // Every workload covers most of its view square: a frame without hits timed a shooter that
    // does nothing.
    if (frame.hits == 0) {
        state.SkipWithError("no ray hit the workload");
        return;
    }
    // The library multiplies this kind of counter by the iterations and divides by the measured
    // time. A frame of 250,000 rays run 10 times in 0.5 s is reported as 5,000,000 rays/s.
    state.counters["rays/s"] =
        benchmark::Counter(double(w.grid.rays()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["hits"] = double(frame.hits);
    // Together with the hit count, this lets the single-ray, row and tile cases over one mesh be
    // compared: equal work should show equal figures.
    state.counters["mean_t"] = frame.meanDistance();
    if (flags == 0)
        state.counters["intervals"] = double(frame.intervals);
}

// The arguments after the state are those given to RegisterBenchmark in main, which stores them
// and passes them on at every run.
void meshFrame(benchmark::State& state, ostrel_bench::MeshSize size) {
    runFrames(state, meshWorkload(size));
}

void pileFrame(benchmark::State& state, const char* label, ostrel_bench::Mesh (*make)(int),
               int count) {
    runFrames(state, pileWorkload(label, make, count));
}

// The frame a row at a time through ShootParallelRays.
void meshFrameParallel(benchmark::State& state, ostrel_bench::MeshSize size) {
    runFrames(state, meshWorkload(size), OSTREL::ConstDatabase::NearestOnly, 1);
}

// The frame in tiles of side x side through ShootParallelRays.
void meshFrameTiles(benchmark::State& state, ostrel_bench::MeshSize size, int side) {
    runFrames(state, meshWorkload(size), OSTREL::ConstDatabase::NearestOnly, side);
}

void csgFrame(benchmark::State& state, int gridSize) {
    runFrames(state, csgWorkload(gridSize));
}

void csgSceneFrame(benchmark::State& state, ostrel_bench::CsgScene (*make)()) {
    // The scene is made on each call but before the timing loop starts, so its cost is not part of
    // the frame time.
    runFrames(state, csgSceneWorkload(make()));
}

// Every interval of every ray, not only the nearest.
void csgSceneAllIntervals(benchmark::State& state, ostrel_bench::CsgScene (*make)()) {
    runFrames(state, csgSceneWorkload(make()), 0);
}

// The first Select of a scene's group after its load (the load is not timed).
void firstSelect(benchmark::State& state, ostrel_bench::CsgScene (*make)()) {
    Workload& w = csgSceneWorkload(make());
    for (auto _ : state) {
        // Every iteration needs a new database, because a second Select on the same one would no
        // longer be the first. Building and loading it are kept off the clock.
        state.PauseTiming();
        auto db = std::make_unique<OSTREL::ConstDatabase>();
        if (!db->LoadFile(w.path.c_str())) {
            const std::string why = std::string("load failed: ") + db->LastError();
            state.SkipWithError(why.c_str());
            // SkipWithError only marks the run as failed and does not leave the loop, so the
            // return is needed to keep Select from running on a database that did not load.
            return;
        }
        state.ResumeTiming();
        db->Select(w.object.c_str());
        // Reads a result of the selection and marks it as used, so the timed work has a visible
        // outcome.
        benchmark::DoNotOptimize(db->BoundingBoxMinima());
        // Freeing the database is not timed either. Timing has to be on again at the end of the
        // body, since the library stops the running timer after the last iteration and the next
        // iteration begins by pausing it.
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
}

// A group of a million copies of one sphere: LoadFile, Select and a few hundred rays, what a
// viewer pays for its first picture of it.
void repeatGroup(benchmark::State& state) {
    // The initialiser of a static local runs once per process, so the large file is written on the
    // first call only, before any timing, and later calls reuse its path.
    static const std::string path = [] {
        std::string p = workspace().file("repeat_1m.g");
        ostrel_bench::writeRepeatDatabase(p, ostrel_bench::repeatCount);
        return p;
    }();
    const ostrel_bench::RayGrid grid = ostrel_bench::repeatRayGrid();
    ostrel_bench::FrameResult frame;
    for (auto _ : state) {
        // Declared inside the loop, so each iteration starts from nothing; its destruction at the
        // end of the body is timed as well.
        OSTREL::ConstDatabase db;
        if (!db.LoadFile(path.c_str())) {
            const std::string why = std::string("load failed: ") + db.LastError();
            state.SkipWithError(why.c_str());
            return;
        }
        db.Select(ostrel_bench::repeatObjectName);
        frame = ostrel_bench::shootFrame(db, grid);
        benchmark::DoNotOptimize(frame);
    }
    if (frame.hits == 0) {
        state.SkipWithError("no ray hit the sphere");
        return;
    }
    state.counters["members"] = double(ostrel_bench::repeatCount);
    // A plain count and not a rate: the measured time also contains the load and the selection, so
    // rays per second would say little about shooting.
    state.counters["rays"] = double(grid.rays());
    state.counters["hits"] = double(frame.hits);
}

// LoadFile and Select, what a viewer pays before its first ray.
void loadPrepare(benchmark::State& state, ostrel_bench::MeshSize size) {
    // Only the path and the names are taken from the shared workload. Each iteration loads a
    // database of its own, whether or not a frame case has already filled w.db.
    Workload& w = meshWorkload(size);
    for (auto _ : state) {
        OSTREL::ConstDatabase db;
        if (!db.LoadFile(w.path.c_str())) {
            const std::string why = std::string("load failed: ") + db.LastError();
            state.SkipWithError(why.c_str());
            return;
        }
        db.Select(w.object.c_str());
        benchmark::DoNotOptimize(db.BoundingBoxMinima());
    }
    state.counters["triangles"] = double(w.triangles);
}

} // namespace

// Registers all cases first, then lets the library read the command line and run those that its
// filter selects. The files are written as the cases run, so a filtered run creates only the
// databases it needs.
int main(int argc, char** argv) {
    for (const auto& size : ostrel_bench::meshSizes()) {
        benchmark::RegisterBenchmark((std::string("frame/mesh_") + size.label).c_str(), meshFrame,
                                     size)
            ->Unit(benchmark::kMillisecond);
    }
    for (const auto& size : ostrel_bench::meshSizes()) {
        // The row and tile cases use the same cached workload as the frame cases over that mesh,
        // so all three shoot at one database and differ only in how the rays are handed over.
        benchmark::RegisterBenchmark((std::string("parallel_rows/mesh_") + size.label).c_str(),
                                     meshFrameParallel, size)
            ->Unit(benchmark::kMillisecond);
    }
    for (int side : {4, 8})
        for (const auto& size : ostrel_bench::meshSizes()) {
            const std::string name = "tiles" + std::to_string(side) + "/mesh_" + size.label;
            benchmark::RegisterBenchmark(name.c_str(), meshFrameTiles, size, side)
                ->Unit(benchmark::kMillisecond);
        }
    for (int n : ostrel_bench::csgGridSizes()) {
        benchmark::RegisterBenchmark(("frame/csg_" + std::to_string(n)).c_str(), csgFrame, n)
            ->Unit(benchmark::kMillisecond);
    }
    using Make = ostrel_bench::CsgScene (*)();
    // The lambdas capture nothing and so convert to plain function pointers. Code below picks
    // entries by position (2 for the cut spheres, 4 to 6 for the slabs), so a new entry belongs at
    // the end, or those indices must change with it.
    const std::pair<const char*, Make> scenes[] = {
        {"plate_drilled", [] { return ostrel_bench::perforatedPlate(true); }},
        {"plate_plain", [] { return ostrel_bench::perforatedPlate(false); }},
        {"spheres_cut", [] { return ostrel_bench::sphereBlock(true); }},
        {"spheres_united", [] { return ostrel_bench::sphereBlock(false); }},
        {"slabs_100", [] { return ostrel_bench::slabStack(100); }},
        {"slabs_300", [] { return ostrel_bench::slabStack(300); }},
        {"slabs_3000", [] { return ostrel_bench::slabStack(3000); }},
    };
    for (const auto& [label, make] : scenes) {
        benchmark::RegisterBenchmark((std::string("frame/") + label).c_str(), csgSceneFrame, make)
            ->Unit(benchmark::kMillisecond);
    }
    // Positions 4 to 6 are the three slab stacks. They were registered above for the nearest hit
    // and are measured here for all intervals, on the same files.
    for (std::size_t i = 4; i < 7; ++i) {
        benchmark::RegisterBenchmark((std::string("all_intervals/") + scenes[i].first).c_str(),
                                     csgSceneAllIntervals, scenes[i].second)
            ->Unit(benchmark::kMillisecond);
    }
    // All six are measured for every interval; the last two are also picked by position below, so
    // their places matter too.
    const std::pair<const char*, Make> unionStacks[] = {
        {"unions_300", [] { return ostrel_bench::unionStack(300, false); }},
        {"unions_300_far_first", [] { return ostrel_bench::unionStack(300, true); }},
        {"unions_3000", [] { return ostrel_bench::unionStack(3000, false); }},
        {"unions_3000_far_first", [] { return ostrel_bench::unionStack(3000, true); }},
        {"unions_then_intersections_300",
         [] { return ostrel_bench::unionsThenIntersections(300); }},
        {"unions_then_intersections_3000",
         [] { return ostrel_bench::unionsThenIntersections(3000); }},
    };
    for (const auto& [label, make] : unionStacks) {
        benchmark::RegisterBenchmark((std::string("all_intervals/") + label).c_str(),
                                     csgSceneAllIntervals, make)
            ->Unit(benchmark::kMillisecond);
    }
    // Positions 4 and 5 are the two scenes of unions followed by intersections, measured here for
    // the nearest hit as well.
    for (std::size_t i = 4; i < 6; ++i) {
        benchmark::RegisterBenchmark((std::string("frame/") + unionStacks[i].first).c_str(),
                                     csgSceneFrame, unionStacks[i].second)
            ->Unit(benchmark::kMillisecond);
    }
    const std::pair<const char*, Make> lateCuts[] = {
        {"unions_then_late_cuts_300_300",
         [] { return ostrel_bench::unionsThenLateCuts(300, 300); }},
        {"unions_then_late_cuts_300_3000",
         [] { return ostrel_bench::unionsThenLateCuts(300, 3000); }},
        {"unions_then_late_cuts_3000_300",
         [] { return ostrel_bench::unionsThenLateCuts(3000, 300); }},
        {"unions_then_late_cuts_3000_3000",
         [] { return ostrel_bench::unionsThenLateCuts(3000, 3000); }},
    };
    // These scenes are timed for the nearest hit only, with both counts varied separately between
    // 300 and 3000, so the effect of each can be read on its own.
    for (const auto& [label, make] : lateCuts) {
        benchmark::RegisterBenchmark((std::string("frame/") + label).c_str(), csgSceneFrame, make)
            ->Unit(benchmark::kMillisecond);
    }
    // Position 2 is spheres_cut, which has to agree with the name given here.
    benchmark::RegisterBenchmark("select/spheres_cut", firstSelect, scenes[2].second)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("load_select_shoot/repeat_1m", repeatGroup)
        ->Unit(benchmark::kMillisecond);
    // Piles of coincident triangles: each ray should pay for its distinct crossings only.
    benchmark::RegisterBenchmark("frame/pile_copies_30000", pileFrame, "pile_copies_30000",
                                 ostrel_bench::makeCopiesPile, 30000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("frame/pile_turned_copies_1000", pileFrame,
                                 "pile_turned_copies_1000", ostrel_bench::makeTurnedCopiesPile,
                                 1000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("frame/pile_fan_1000", pileFrame, "pile_fan_1000",
                                 ostrel_bench::makeEdgeFan, 1000)
        ->Unit(benchmark::kMillisecond);
    // What the piles' distinct triangles cost alone: the one triangle of the copies, the three
    // vertex orders of the turned copies; for the fan, whose nearest hit is one page, a fan of
    // one page.
    benchmark::RegisterBenchmark("frame/pile_copies_1", pileFrame, "pile_copies_1",
                                 ostrel_bench::makeCopiesPile, 1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("frame/pile_turned_copies_3", pileFrame, "pile_turned_copies_3",
                                 ostrel_bench::makeTurnedCopiesPile, 3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("frame/pile_fan_1", pileFrame, "pile_fan_1",
                                 ostrel_bench::makeEdgeFan, 1)
        ->Unit(benchmark::kMillisecond);
    // The last entry is taken as the largest, so this relies on meshSizes() keeping its biggest
    // mesh at the end.
    const ostrel_bench::MeshSize largest = ostrel_bench::meshSizes().back();
    benchmark::RegisterBenchmark((std::string("load_prepare/mesh_") + largest.label).c_str(),
                                 loadPrepare, largest)
        ->Unit(benchmark::kMillisecond);

    // Initialize removes the options it understands from argc and argv. Whatever remains is
    // unknown to the library, and the check below then ends the program with status 1 before
    // anything is run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

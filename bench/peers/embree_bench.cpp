// The mesh workloads through the peer ray kernel: the same cube-spheres and the same 500 x 500
// rays, one rtcIntersect1 per ray, and the same frame in packets of 8 (tiles of 4 x 2 pixels,
// rtcIntersect8) and of 16 (4 x 4, rtcIntersect16), on a single-thread device, default scene
// flags and build quality. Prints one line per mesh: triangles, hits, mean hit distance, the
// best and median scene build time and frame rates over the repetitions.
//
// Built by run-peers.sh: g++ -O3 embree_bench.cpp ../workloads.cpp $(pkg-config embree3)
#include "../workloads.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Reads the steady clock, so an adjustment of the system time during a run cannot distort a
// measurement.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes the vector by value, so sorting leaves the caller's samples in their order. An even count
// averages the two middle values: {4, 1, 3, 2} gives 2.5. The vector must not be empty, or v[m -
// 1] would index out of range; main keeps to this by running at least one repetition.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// Embree stores an error on the device until it is queried, and the query clears it. A failure
// reported here may therefore come from any call since the previous check, and `what` names that
// stretch of work rather than one call. Ends the process on an error.
void check(RTCDevice device, const char* what) {
    const RTCError error = rtcGetDeviceError(device);
    if (error != RTC_ERROR_NONE) {
        std::fprintf(stderr, "embree_bench: %s failed with error %d\n", what, int(error));
        std::exit(1);
    }
}

// A scene holding the mesh, committed (built) and timed.
RTCScene buildScene(RTCDevice device, const ostrel_bench::Mesh& mesh, double& buildSeconds) {
    RTCScene scene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // Embree allocates and owns both buffers; the pointers are only for filling them in and are
    // not freed here.
    auto* vertices = static_cast<float*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                3 * sizeof(float), mesh.vertexCount()));
    auto* indices = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                3 * sizeof(unsigned), mesh.triangleCount()));
    // Must come before the copies below, which would otherwise write through a null pointer after
    // a failed allocation.
    check(device, "allocating the buffers");
    // The mesh's coordinates are narrowed from double to float, the vertex format given to Embree.
    for (std::size_t i = 0; i < mesh.xyz.size(); ++i)
        vertices[i] = float(mesh.xyz[i]);
    std::copy(mesh.indices.begin(), mesh.indices.end(), indices);
    // The geometry has to be committed after its buffers are filled and before the scene is, or
    // the build would not take up the new data.
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    // Attaching gave the scene a reference of its own, so dropping ours leaves the geometry alive
    // until the scene is released.
    rtcReleaseGeometry(geometry);
    // Only the scene commit is timed: allocating and copying the buffers stay outside the figure,
    // as does the error query after it.
    const Clock::time_point start = Clock::now();
    rtcCommitScene(scene);
    buildSeconds = secondsSince(start);
    check(device, "building the scene");
    return scene;
}

struct Frame {
    std::size_t hits = 0;
    double sumDistance = 0;
};

Frame shootFrame(RTCScene scene, const ostrel_bench::RayGrid& grid) {
    Frame frame;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    for (int row = 0; row < ostrel_bench::raysPerSide; ++row) {
        for (int column = 0; column < ostrel_bench::raysPerSide; ++column) {
            // Filled in anew for each ray, because the intersection call writes its result into
            // the same structure: neither tfar nor the hit's IDs can be carried over to the next
            // ray.
            RTCRayHit rh;
            rh.ray.org_x = float(grid.originX(column));
            rh.ray.org_y = float(grid.originY(row));
            rh.ray.org_z = float(grid.z);
            rh.ray.dir_x = 0;
            rh.ray.dir_y = 0;
            // The direction has unit length, so the ray parameter is also the distance.
            rh.ray.dir_z = 1;
            rh.ray.tnear = 0;
            rh.ray.tfar = std::numeric_limits<float>::infinity();
            rh.ray.time = 0;
            rh.ray.mask = ~0u;
            rh.ray.id = 0;
            rh.ray.flags = 0;
            // Both input and output: it stays invalid on a miss, which is how the test after the
            // call tells the two apart.
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(scene, &context, &rh);
            if (rh.hit.geomID != RTC_INVALID_GEOMETRY_ID) {
                ++frame.hits;
                // On a hit tfar has been shortened to the hit distance; on a miss it is still
                // infinity and would spoil the sum, hence the addition inside the branch.
                frame.sumDistance += rh.ray.tfar;
            }
        }
    }
    return frame;
}

// The same frame in packets of W rays, tiles of 4 x (W / 4) pixels, through rtcIntersect8 or
// rtcIntersect16 (RayHit the packet type, W its width).
template <int W, typename RayHit, typename Intersect>
Frame shootFramePackets(RTCScene scene, const ostrel_bench::RayGrid& grid, Intersect intersect) {
    // A packet is 4 pixels wide and W / 4 high, so 2 rows for W = 8 and 4 for W = 16. Were the
    // side not divisible by both, the last tiles would shoot rays beyond the frame and the hits
    // could not be compared with the single-ray count.
    static_assert(ostrel_bench::raysPerSide % 4 == 0 && ostrel_bench::raysPerSide % (W / 4) == 0,
                  "the tiles cover the frame");
    Frame frame;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    // One entry per lane, -1 for active and 0 for inactive. All lanes are in use for every tile,
    // so one fill serves the whole frame. The 64-byte alignment is what the 16-wide call requires,
    // and it covers the 8-wide one too.
    alignas(64) int valid[W];
    std::fill(valid, valid + W, -1);
    alignas(64) RayHit rh;
    for (int row = 0; row < ostrel_bench::raysPerSide; row += W / 4) {
        for (int column = 0; column < ostrel_bench::raysPerSide; column += 4) {
            for (int k = 0; k < W; ++k) {
                // Lanes run along the tile's rows: k = 6 is column + 2, row + 1.
                rh.ray.org_x[k] = float(grid.originX(column + k % 4));
                rh.ray.org_y[k] = float(grid.originY(row + k / 4));
                rh.ray.org_z[k] = float(grid.z);
                rh.ray.dir_x[k] = 0;
                rh.ray.dir_y[k] = 0;
                rh.ray.dir_z[k] = 1;
                rh.ray.tnear[k] = 0;
                rh.ray.tfar[k] = std::numeric_limits<float>::infinity();
                rh.ray.time[k] = 0;
                rh.ray.mask[k] = ~0u;
                rh.ray.id[k] = unsigned(k);
                rh.ray.flags[k] = 0;
                rh.hit.geomID[k] = RTC_INVALID_GEOMETRY_ID;
                rh.hit.instID[0][k] = RTC_INVALID_GEOMETRY_ID;
            }
            intersect(valid, scene, &context, &rh);
            for (int k = 0; k < W; ++k) {
                if (rh.hit.geomID[k] != RTC_INVALID_GEOMETRY_ID) {
                    ++frame.hits;
                    frame.sumDistance += rh.ray.tfar[k];
                }
            }
        }
    }
    return frame;
}

// Frames for at least half a second, as the benchmark library times ours: rays per second.
template <typename Shoot>
double rate(Shoot shoot, Frame& frame) {
    // The clock is read after each frame, so at least one frame is shot however slow it is, and
    // the last one runs to its end. With 250,000 rays a frame, 60 frames in 0.5 s make 30 million
    // rays per second. `frame` keeps the last frame's result.
    int frames = 0;
    const Clock::time_point start = Clock::now();
    do {
        frame = shoot();
        ++frames;
    } while (secondsSince(start) < 0.5);
    return double(frames) * double(ostrel_bench::raysPerFrame) / secondsSince(start);
}

} // namespace

// With "once" as the second argument: the 1M mesh only, one frame of each kind and no timing,
// for counting instructions under callgrind (--toggle-collect='*shootFrame*').
int countOnce(RTCDevice device) {
    const ostrel_bench::MeshSize size = ostrel_bench::meshSizes().back();
    const ostrel_bench::Mesh mesh = ostrel_bench::makeCubeSphere(size.n);
    const ostrel_bench::RayGrid grid = ostrel_bench::meshRayGrid(mesh);
    double buildSeconds = 0;
    RTCScene scene = buildScene(device, mesh, buildSeconds);
    const Frame one = shootFrame(scene, grid);
    const Frame eight = shootFramePackets<8, RTCRayHit8>(scene, grid, rtcIntersect8);
    const Frame sixteen = shootFramePackets<16, RTCRayHit16>(scene, grid, rtcIntersect16);
    std::printf("embree once mesh_%s hits=%zu packet8_hits=%zu packet16_hits=%zu\n", size.label,
                one.hits, eight.hits, sixteen.hits);
    rtcReleaseScene(scene);
    // Releases the device on behalf of main, which returns straight after this call and must not
    // release it again.
    rtcReleaseDevice(device);
    return 0;
}

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, so the sample vectors are never
    // empty when the median and the extremes are taken.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Restricts Embree to one thread, so the build times are single-threaded as well as the
    // frames.
    RTCDevice device = rtcNewDevice("threads=1");
    if (device == nullptr) {
        std::fprintf(stderr, "embree_bench: cannot create the device\n");
        return 1;
    }
    if (argc > 2 && std::string(argv[2]) == "once")
        return countOnce(device);
    for (const auto& size : ostrel_bench::meshSizes()) {
        const ostrel_bench::Mesh mesh = ostrel_bench::makeCubeSphere(size.n);
        const ostrel_bench::RayGrid grid = ostrel_bench::meshRayGrid(mesh);
        std::vector<double> builds, rates, rates8, rates16;
        Frame frame, frame8, frame16;
        for (int r = 0; r < repetitions; ++r) {
            double buildSeconds = 0;
            // A new scene per repetition gives each one its own build time; the mesh and the rays
            // are made once per size and shared.
            RTCScene scene = buildScene(device, mesh, buildSeconds);
            builds.push_back(buildSeconds);
            if (r == 0)
                shootFrame(scene, grid); // warm-up
            // Each of the three rates takes at least half a second, so five repetitions spend at
            // least 7.5 s per mesh on shooting.
            rates.push_back(rate([&] { return shootFrame(scene, grid); }, frame));
            rates8.push_back(
                rate([&] { return shootFramePackets<8, RTCRayHit8>(scene, grid, rtcIntersect8); },
                     frame8));
            rates16.push_back(rate(
                [&] { return shootFramePackets<16, RTCRayHit16>(scene, grid, rtcIntersect16); },
                frame16));
            // Queried after the timed frames, so it costs them nothing.
            check(device, "shooting");
            rtcReleaseScene(scene);
        }
        // The best rate is the largest, whereas the best build time below is the smallest.
        auto best = [](const std::vector<double>& v) {
            return *std::max_element(v.begin(), v.end());
        };
        std::printf("embree mesh_%s triangles=%zu hits=%zu mean_t=%.9g build_ms_best=%.3f "
                    "build_ms_median=%.3f rays_per_s_best=%.6g rays_per_s_median=%.6g "
                    "packet8_hits=%zu packet8_rays_per_s_best=%.6g packet8_rays_per_s_median=%.6g "
                    "packet16_hits=%zu packet16_rays_per_s_best=%.6g "
                    "packet16_rays_per_s_median=%.6g\n",
                    size.label, mesh.triangleCount(), frame.hits,
                    frame.hits ? frame.sumDistance / double(frame.hits) : 0.0,
                    1e3 * *std::min_element(builds.begin(), builds.end()), 1e3 * median(builds),
                    best(rates), median(rates), frame8.hits, best(rates8), median(rates8),
                    frame16.hits, best(rates16), median(rates16));
        // Shows each mesh's line as soon as it is done, even when the output goes to a pipe or a
        // file.
        std::fflush(stdout);
    }
    rtcReleaseDevice(device);
    return 0;
}

// The mesh workloads through the peer ray kernel: the same cube-spheres and the same 500 x 500
// rays, one rtcIntersect1 per ray on a single-thread device, default scene flags and build
// quality. Prints one line per mesh: triangles, hits, mean hit distance, the best and median
// scene build time and frame rate over the repetitions.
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

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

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
    auto* vertices = static_cast<float*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                3 * sizeof(float), mesh.vertexCount()));
    auto* indices = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                3 * sizeof(unsigned), mesh.triangleCount()));
    check(device, "allocating the buffers");
    for (std::size_t i = 0; i < mesh.xyz.size(); ++i)
        vertices[i] = float(mesh.xyz[i]);
    std::copy(mesh.indices.begin(), mesh.indices.end(), indices);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry);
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
            RTCRayHit rh;
            rh.ray.org_x = float(grid.originX(column));
            rh.ray.org_y = float(grid.originY(row));
            rh.ray.org_z = float(grid.z);
            rh.ray.dir_x = 0;
            rh.ray.dir_y = 0;
            rh.ray.dir_z = 1;
            rh.ray.tnear = 0;
            rh.ray.tfar = std::numeric_limits<float>::infinity();
            rh.ray.time = 0;
            rh.ray.mask = ~0u;
            rh.ray.id = 0;
            rh.ray.flags = 0;
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(scene, &context, &rh);
            if (rh.hit.geomID != RTC_INVALID_GEOMETRY_ID) {
                ++frame.hits;
                frame.sumDistance += rh.ray.tfar;
            }
        }
    }
    return frame;
}

} // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    RTCDevice device = rtcNewDevice("threads=1");
    if (device == nullptr) {
        std::fprintf(stderr, "embree_bench: cannot create the device\n");
        return 1;
    }
    for (const auto& size : ostrel_bench::meshSizes()) {
        const ostrel_bench::Mesh mesh = ostrel_bench::makeCubeSphere(size.n);
        const ostrel_bench::RayGrid grid = ostrel_bench::meshRayGrid(mesh);
        std::vector<double> builds, rates;
        Frame frame;
        for (int r = 0; r < repetitions; ++r) {
            double buildSeconds = 0;
            RTCScene scene = buildScene(device, mesh, buildSeconds);
            builds.push_back(buildSeconds);
            if (r == 0)
                shootFrame(scene, grid); // warm-up
            // Frames for at least half a second, as the benchmark library times ours.
            int frames = 0;
            const Clock::time_point start = Clock::now();
            do {
                frame = shootFrame(scene, grid);
                ++frames;
            } while (secondsSince(start) < 0.5);
            rates.push_back(double(frames) * double(ostrel_bench::raysPerFrame) /
                            secondsSince(start));
            rtcReleaseScene(scene);
        }
        std::printf("embree mesh_%s triangles=%zu hits=%zu mean_t=%.9g build_ms_best=%.3f "
                    "build_ms_median=%.3f rays_per_s_best=%.6g rays_per_s_median=%.6g\n",
                    size.label, mesh.triangleCount(), frame.hits,
                    frame.hits ? frame.sumDistance / double(frame.hits) : 0.0,
                    1e3 * *std::min_element(builds.begin(), builds.end()), 1e3 * median(builds),
                    *std::max_element(rates.begin(), rates.end()), median(rates));
        std::fflush(stdout);
    }
    rtcReleaseDevice(device);
    return 0;
}

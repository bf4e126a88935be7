// Latency of the viewer's background previews: the time from a camera move (a request) to the
// coarse picture (one ray per 4 x 4 pixels) and to the full one, on a given number of threads.
// The camera orbits the object in steps of a short drag, as a user's drag would move it; each
// move waits for its full picture before the next, so every figure is one undisturbed preview.
//
// usage: ostrel_preview_bench DATABASE OBJECT [THREADS [MOVES]]   (defaults: 4 threads, 200 moves)
#include "cameramotion.h"
#include "preview.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[static_cast<std::size_t>(q * (ms.size() - 1))]; };
    std::printf("%-28s median %7.2f ms   p90 %7.2f ms   max %7.2f ms   (%zu moves)\n", what,
                at(0.5), at(0.9), ms.back(), ms.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DATABASE OBJECT [THREADS [MOVES]]\n", argv[0]);
        return 2;
    }
    const int threads = argc > 3 ? std::atoi(argv[3]) : 4;
    const int moves = argc > 4 ? std::atoi(argv[4]) : 200;

    std::mutex mutex;
    std::condition_variable arrived;
    std::uint64_t waitingFor = 0;
    Clock::time_point coarseAt, fullAt;
    bool coarseDone = false, fullDone = false;
    PreviewRenderer renderer(threads, [&](std::uint64_t ticket, bool full, const QImage&) {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex);
        if (ticket != waitingFor)
            return;
        (full ? fullAt : coarseAt) = now;
        (full ? fullDone : coarseDone) = true;
        arrived.notify_all();
    });

    PreviewRenderer::Request request;
    request.path = argv[1];
    request.generation = 1;
    request.object = argv[2];
    const OSTREL::Vector3D pivot(0, 0, 0);

    std::vector<double> coarse, full;
    double first = 0;
    std::clock_t cpuStart = 0;
    for (int k = 0; k <= moves; ++k) {
        if (k > 0)
            CameraMotion::orbit(request.camera, pivot, 4, k % 40 < 20 ? 1 : -1, 500);
        Clock::time_point start;
        {
            std::unique_lock<std::mutex> lock(mutex);
            coarseDone = fullDone = false;
            start = Clock::now();
            waitingFor = renderer.request(request);
            if (!arrived.wait_for(lock, std::chrono::seconds(60), [&] { return fullDone; })) {
                std::fprintf(stderr, "no preview of '%s' in %s\n", argv[2], argv[1]);
                return 1;
            }
        }
        if (k == 0) {
            // The first one loads the file and prepares the selection.
            first = milliseconds(fullAt - start);
            cpuStart = std::clock();
            continue;
        }
        coarse.push_back(milliseconds(coarseAt - start));
        full.push_back(milliseconds(fullAt - start));
    }
    std::printf("%s '%s', %d threads\n", argv[1], argv[2], threads);
    std::printf("%-28s %7.2f ms\n", "first (load, select, full)", first);
    report("coarse (125 x 125 rays)", coarse);
    report("full (500 x 500 rays)", full);
    // The processor time of all threads per move, coarse and full picture together: divided by
    // the threads, the latency on otherwise idle cores with perfect sharing.
    const double cpu = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    std::printf("%-28s %7.2f ms per move (%.2f ms per thread)\n", "processor time", cpu / moves,
                cpu / moves / threads);
    return 0;
}

// Previews of the viewer's picture, rendered in the background while the camera moves.
//
// A preview renderer owns threads of its own and a database handle of its own, loaded from the
// file the window shows, so that the window's handle is never shared with another thread. Each
// request is drawn twice: coarse (one ray per 4 x 4 pixels, the block painted with its colour)
// and then in full (one ray per pixel, the pixels of the Raytrace button at 1 pixel per ray). A
// newer request, or cancel(), stops the one in progress within a column of rays. Previews print
// nothing.
#pragma once

#include "displayutil.h"

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PreviewRenderer {
public:
    struct Request {
        // The file to shoot through, and a number that changes whenever the window loads a
        // file (also the same one again), so that the handle is loaded afresh.
        std::string path;
        std::uint64_t generation = 0;
        std::string object;
        Camera camera;
    };

    // Called on a thread of the renderer with the request's ticket, whether the picture is the
    // full one, and the 500 x 500 picture. Not called for a stopped request, nor when the file
    // cannot be loaded or memory runs out.
    using Delivery = std::function<void(std::uint64_t ticket, bool full, const QImage& picture)>;

    static constexpr int side = 500;
    static constexpr int coarseBlock = 4;

    // threads below 1 count as 1.
    PreviewRenderer(int threads, Delivery deliver);
    // Stops the request in progress and joins every thread.
    ~PreviewRenderer();
    PreviewRenderer(const PreviewRenderer&) = delete;
    PreviewRenderer& operator=(const PreviewRenderer&) = delete;

    // Replaces any waiting or running request; answers its ticket, never 0.
    std::uint64_t request(Request request);
    // Drops a waiting request and stops the running one; returns once no ray is in flight and
    // nothing more will be delivered.
    void cancel();

private:
    // The picture of one request at a block size, on the calling thread and the helpers; false
    // when stopped or when a ray ran out of memory. With the coarse picture given, the full one
    // takes the rays it already shot from it: they are the same rays.
    bool renderPass(const Camera& camera, int block, std::uint64_t ticket,
                    std::vector<std::uint32_t>& pixels, const std::vector<std::uint32_t>* coarse);
    void coordinate();
    void help();
    void render(const Request& request, std::uint64_t ticket);
    bool current(std::uint64_t ticket) const;

    Delivery deliver_;
    int helperCount_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::condition_variable passStart_;
    std::condition_variable passDone_;
    bool stopping_ = false;
    bool busy_ = false;
    bool pending_ = false;
    Request waiting_;
    std::uint64_t waitingTicket_ = 0;
    std::uint64_t lastTicket_ = 0;
    // The ticket whose rays may run; 0 stops them. Read by the helpers without the lock.
    std::atomic<std::uint64_t> running_{0};

    // The pass in progress, set under the lock before passId_ changes.
    std::function<void(int)> passWork_;
    int passColumns_ = 0;
    std::atomic<int> nextColumn_{0};
    std::uint64_t passId_ = 0;
    int helpersDone_ = 0;

    // Touched by the coordinating thread only.
    std::unique_ptr<OSTREL::ConstDatabase> database_;
    std::uint64_t loadedGeneration_ = 0;
    bool loaded_ = false;
    std::string selected_;

    std::vector<std::thread> helpers_;
    std::thread coordinator_;
};

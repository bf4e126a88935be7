/*
 * Renders previews on background threads, working only for the newest request. The coordinating
 * thread takes a request from its single slot, loads and selects in a database of its own, and
 * delivers a coarse picture and then a full one. Each pass is a set of columns that this thread
 * and the helpers claim from a shared counter, and it waits for the helpers before going on.
 * running_ holds the ticket still wanted, so a newer request, a cancel or the destructor makes the
 * remaining columns return at once.
 */
#include "preview.h"

#include "raytrace.h"

#include <new>

namespace {

QImage toImage(const std::vector<std::uint32_t>& pixels) {
    const int side = PreviewRenderer::side;
    QImage picture(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * side, side,
                    reinterpret_cast<QRgb*>(picture.scanLine(y)));
    return picture;
}

} // namespace

// The coordinating thread counts as one of threads: 8 gives 7 helpers, while 1 or 0 gives none and
// it does every column itself.
PreviewRenderer::PreviewRenderer(int threads, Delivery deliver)
    : deliver_(std::move(deliver)), helperCount_(threads > 1 ? threads - 1 : 0) {
    database_ = std::make_unique<OSTREL::ConstDatabase>();
    // Joined by the destructor; a thread that cannot start leaves the ones started to it.
    struct StopOnThrow {
        PreviewRenderer* renderer;
        bool armed = true;
        // A constructor that throws never reaches ~PreviewRenderer, and destroying a std::thread
        // that is still joinable ends the program.
        ~StopOnThrow() {
            if (!armed)
                return;
            {
                std::lock_guard<std::mutex> lock(renderer->mutex_);
                renderer->stopping_ = true;
            }
            renderer->passStart_.notify_all();
            renderer->wake_.notify_all();
            for (auto& helper : renderer->helpers_)
                helper.join();
            if (renderer->coordinator_.joinable())
                renderer->coordinator_.join();
        }
    } stopOnThrow{this};
    helpers_.reserve(static_cast<std::size_t>(helperCount_));
    for (int k = 0; k < helperCount_; ++k)
        helpers_.emplace_back([this] { help(); });
    coordinator_ = std::thread([this] { coordinate(); });
    stopOnThrow.armed = false;
}

PreviewRenderer::~PreviewRenderer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        pending_ = false;
        running_ = 0;
    }
    wake_.notify_all();
    passStart_.notify_all();
    // The coordinating thread may be waiting for helpers in an open pass; they finish it before
    // they return, so this join ends.
    coordinator_.join();
    for (auto& helper : helpers_)
        helper.join();
}

std::uint64_t PreviewRenderer::request(Request request) {
    std::uint64_t ticket;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ticket = ++lastTicket_;
        // Overwrites a request not yet taken: if 3, 4 and 5 arrive while 2 renders, only 5 is
        // rendered next.
        waiting_ = std::move(request);
        waitingTicket_ = ticket;
        pending_ = true;
        // The running request stops at its next column.
        running_ = ticket;
    }
    wake_.notify_one();
    return ticket;
}

// Returns once no render is running, so nothing is delivered afterwards until a new request. A
// file load under way is waited out, not interrupted. Calling this from the delivery callback
// would deadlock, since busy_ is cleared only after the callback returns.
void PreviewRenderer::cancel() {
    std::unique_lock<std::mutex> lock(mutex_);
    pending_ = false;
    running_ = 0;
    idle_.wait(lock, [this] { return !busy_; });
}

bool PreviewRenderer::current(std::uint64_t ticket) const {
    return running_.load(std::memory_order_relaxed) == ticket;
}

void PreviewRenderer::coordinate() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || pending_; });
        if (stopping_)
            return;
        const Request request = std::move(waiting_);
        const std::uint64_t ticket = waitingTicket_;
        pending_ = false;
        busy_ = true;
        lock.unlock();
        render(request, ticket);
        lock.lock();
        busy_ = false;
        idle_.notify_all();
    }
}

void PreviewRenderer::render(const Request& request, std::uint64_t ticket) {
    if (!current(ticket))
        return;
    try {
        // Compares the load count, not the path, so a file opened again under the same path is
        // read again.
        if (!loaded_ || loadedGeneration_ != request.generation) {
            selected_.clear();
            loaded_ = database_->LoadFile(request.path.c_str());
            loadedGeneration_ = request.generation;
        }
        if (!loaded_)
            return;
        if (selected_ != request.object) {
            selected_.clear();
            database_->UnSelectAll();
            database_->Select(request.object.c_str());
            selected_ = request.object;
        }
    } catch (const std::bad_alloc&) {
        // OSTREL::bad_alloc included: a preview that cannot be made is left out.
        loaded_ = false;
        return;
    }
    std::vector<std::uint32_t> coarse(static_cast<std::size_t>(side) * side, 0);
    // A superseded pass also returns true, with columns left black, so the ticket is checked again
    // before delivery.
    if (!renderPass(request.camera, coarseBlock, ticket, coarse, nullptr) || !current(ticket))
        return;
    deliver_(ticket, false, toImage(coarse));
    std::vector<std::uint32_t> full(static_cast<std::size_t>(side) * side, 0);
    if (!renderPass(request.camera, 1, ticket, full, &coarse) || !current(ticket))
        return;
    deliver_(ticket, true, toImage(full));
}

bool PreviewRenderer::renderPass(const Camera& camera, int block, std::uint64_t ticket,
                                 std::vector<std::uint32_t>& pixels,
                                 const std::vector<std::uint32_t>* coarse) {
    const int n = side / block;
    std::atomic<bool> failed{false};
    const DisplayUtils::ViewMapping view(camera);
    const DisplayUtils::CameraLight light(camera);
    auto column = [&](int i) {
        if (!current(ticket))
            return;
        const double u = static_cast<double>(i) / n;
        const int x0 = DisplayUtils::gridPixel(side, i, n);
        try {
            // Ray (i, j) of the full grid is ray (i / 4, j / 4) of the coarse one when both are
            // multiples of 4: i / 500 and (i / 4) / 125 are the same quotient, rounded once.
            const bool coarseColumn = coarse != nullptr && i % coarseBlock == 0;
            for (int j = 0; j < n; ++j) {
                if (coarseColumn && j % coarseBlock == 0) {
                    // Rows run down from the top while j runs up from the bottom: with side 500, j
                    // = 0 is row 499 and j = 4 is row 495. Misses are copied too, as 0, and not
                    // shot again.
                    const std::size_t at = static_cast<std::size_t>(side - 1 - j) * side + x0;
                    pixels[at] = (*coarse)[at];
                    continue;
                }
                const double v = static_cast<double>(j) / n;
                OSTREL::Ray3D ray;
                ray.origin = view.at(u, v);
                ray.direction = OSTREL::Vector3D(camera.direction);
                Callback recorder;
                database_->ShootRay(ray, recorder, 1);
                if (!recorder.hasHit)
                    continue;
                const QRgb pixel = light.shade(recorder).pixel;
                // The ray's pixel is the block's bottom-left one, as the Raytrace button
                // places it; the block grows up and to the right from there.
                const int y0 = (side - 1) - DisplayUtils::gridPixel(side, j, n);
                // With a block of 4 and y0 = 495 this fills rows 495 to 492.
                for (int y = y0; y > y0 - block && y >= 0; --y)
                    for (int x = x0; x < x0 + block && x < side; ++x)
                        pixels[static_cast<std::size_t>(y) * side + x] = pixel;
            }
        } catch (const std::bad_alloc&) {
            // An exception leaving a helper's thread would end the program, so it is noted here
            // and the whole pass is discarded.
            failed = true;
        }
    };

    std::unique_lock<std::mutex> lock(mutex_);
    // Helpers that saw the stop have ended; no pass may begin after it.
    if (stopping_)
        return false;
    // The function refers to locals of this call, so renderPass must not return while a helper can
    // still run it.
    passWork_ = column;
    passColumns_ = n;
    nextColumn_ = 0;
    helpersDone_ = 0;
    ++passId_;
    lock.unlock();
    passStart_.notify_all();
    for (int i; (i = nextColumn_++) < n;)
        column(i);
    lock.lock();
    // Also keeps a late helper from claiming columns of the next pass with this pass's work.
    passDone_.wait(lock, [this] { return helpersDone_ == helperCount_; });
    passWork_ = nullptr;
    return !failed;
}

void PreviewRenderer::help() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::uint64_t seen = 0;
    while (true) {
        passStart_.wait(lock, [&] { return stopping_ || passId_ != seen; });
        // A pass begun before the stop is still worked through (its columns return at once),
        // since the coordinating thread waits for every helper.
        if (passId_ == seen)
            return;
        seen = passId_;
        const int columns = passColumns_;
        // A reference is enough: passWork_ is not replaced until this helper has counted itself in
        // helpersDone_ below.
        const std::function<void(int)>& work = passWork_;
        lock.unlock();
        for (int i; (i = nextColumn_++) < columns;)
            work(i);
        lock.lock();
        if (++helpersDone_ == helperCount_)
            passDone_.notify_one();
    }
}

#include "raytrace.h"

#include <QColor>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace DisplayUtils {

CameraLight::CameraLight(const Camera& camera) {
    const OSTREL::Vector3D direction = scaledDirection(camera.direction);
    light_ = normalize(direction);
    toCamera_ = normalize(reverse(direction));
}

Shading shade(const Callback& hit, const Camera& camera) {
    return CameraLight(camera).shade(hit);
}

Shading CameraLight::shade(const Callback& hit) const {
    const OSTREL::Vector3D& l = light_;
    const OSTREL::Vector3D m = reverse(normalize(hit.normal));
    const double d = dot(l, m);

    Shading s;
    s.diffuse = d > 0 ? d : 0;
    // The mirror image of the light uses the unclamped d.
    const OSTREL::Vector3D r(l.x - 2 * d * m.x, l.y - 2 * d * m.y, l.z - 2 * d * m.z);
    const double sv = dot(normalize(r), toCamera_);
    s.specular = sv > 0 ? sv * sv * sv * sv : 0;

    const double light = 0.5 * s.diffuse + 0.1;
    auto toByte = [&](double component) {
        double channel = 0.5 * s.specular + component * light;
        if (channel > 1.0)
            channel = 1.0;
        return static_cast<int>(255 * channel);
    };
    s.red = toByte(hit.red);
    s.green = toByte(hit.green);
    s.blue = toByte(hit.blue);
    // A recorded hit's channels lie in [0, 255], where qRgb gives what QColor(r, g, b, 255).rgb()
    // gives without a call into the library; a hand-made record's negative colour goes through
    // QColor as before.
    if (static_cast<unsigned>(s.red | s.green | s.blue) <= 255u)
        s.pixel = qRgb(s.red, s.green, s.blue);
    else
        s.pixel = QColor(s.red, s.green, s.blue, 255).rgb();
    return s;
}

void printShading(std::ostream& out, const Shading& shading) {
    out << shading.diffuse << ' ' << shading.specular << std::endl;
}

int gridCount(int side, int pixelsPerRay) {
    if (pixelsPerRay == 0)
        return 0;
    const int n = side / pixelsPerRay;
    return n > 0 ? n : 0;
}

int pixelColumn(int width, double u) {
    return static_cast<int>(width * u);
}

int pixelRow(int height, double v) {
    return (height - 1) - static_cast<int>(height * v);
}

int gridPixel(int side, int index, int count) {
    return static_cast<int>(static_cast<long long>(side) * index / count);
}

namespace {

struct Grid {
    int width;
    int height;
    int columns;
    int rows;
};

// Shoots the rays of column i, bottom row first, painting into pixels and printing into out.
void walkColumn(const OSTREL::ConstDatabase& database, const Camera& camera, const Grid& grid,
                int i, std::vector<QRgb>& pixels, std::ostream* out) {
    const double u = static_cast<double>(i) / grid.columns;
    const int x = gridPixel(grid.width, i, grid.columns);
    const ViewMapping view(camera);
    const CameraLight light(camera);
    OSTREL::Ray3D ray;
    ray.direction = OSTREL::Vector3D(camera.direction);
    // One recorder for the column: a hit sets all it records, and only a hit is read.
    Callback recorder;
    int row = 0;
    for (double j = 0; j < static_cast<double>(grid.rows); j += 1.0, ++row) {
        const double v = j / grid.rows;
        ray.origin = view.at(u, v);
        recorder.hasHit = false;
        database.ShootRay(ray, recorder, 1);
        if (!recorder.hasHit)
            continue;
        const Shading s = light.shade(recorder);
        if (out != nullptr)
            printShading(*out, s);
        const int y = (grid.height - 1) - gridPixel(grid.height, row, grid.rows);
        pixels[static_cast<std::size_t>(y) * grid.width + x] = s.pixel;
    }
}

// Columns shot together, their rays handed over in tiles of kTileSide x kTileSide grid points:
// the rays of a tile walk the geometry together.
constexpr int kTileSide = 4;

// walkColumn for columns [first, first + count) with their rays shot together, each column
// printing into out(column).
template <typename OutFor>
void walkColumnsParallel(const OSTREL::ConstDatabase& database, const Camera& camera,
                         const Grid& grid, int first, int count, std::vector<QRgb>& pixels,
                         OutFor&& out) {
    const auto rows = static_cast<std::size_t>(grid.rows);
    std::vector<OSTREL::Vector3D> origins;
    origins.reserve(static_cast<std::size_t>(count) * rows);
    const ViewMapping view(camera);
    const CameraLight light(camera);
    // Where the ray of column first + c, row j sits in origins: slot[c * rows + j].
    std::vector<std::size_t> slot(static_cast<std::size_t>(count) * rows);
    for (std::size_t band = 0; band < rows; band += kTileSide) {
        for (int c = 0; c < count; ++c) {
            const double u = static_cast<double>(first + c) / grid.columns;
            for (std::size_t j = band; j < std::min(rows, band + kTileSide); ++j) {
                slot[static_cast<std::size_t>(c) * rows + j] = origins.size();
                origins.push_back(view.at(u, static_cast<double>(j) / grid.rows));
            }
        }
    }
    class Recorders final : public OSTREL::ConstDatabase::ParallelHitCallback {
    public:
        explicit Recorders(std::size_t count) : rays(count) {}
        bool operator()(std::size_t index, const OSTREL::ConstDatabase::Hit& hit) override {
            return rays[index](hit);
        }
        std::vector<Callback> rays;
    } recorders(origins.size());
    database.ShootParallelRays(origins.data(), origins.size(), OSTREL::Vector3D(camera.direction),
                               recorders, 1);
    for (int c = 0; c < count; ++c) {
        const int x = gridPixel(grid.width, first + c, grid.columns);
        std::ostream* lines = out(first + c);
        for (std::size_t row = 0; row < rows; ++row) {
            const Callback& recorder =
                recorders.rays[slot[static_cast<std::size_t>(c) * rows + row]];
            if (!recorder.hasHit)
                continue;
            const Shading s = light.shade(recorder);
            if (lines != nullptr)
                printShading(*lines, s);
            const int y =
                (grid.height - 1) - gridPixel(grid.height, static_cast<int>(row), grid.rows);
            pixels[static_cast<std::size_t>(y) * grid.width + x] = s.pixel;
        }
    }
}

// Walks columns [first, first + count): one at a time, or together with parallel rays. Each
// column prints into out(column).
template <typename OutFor>
void walk(const OSTREL::ConstDatabase& database, const Camera& camera, const Grid& grid, int first,
          int count, std::vector<QRgb>& pixels, bool parallelRays, OutFor&& out) {
    if (parallelRays) {
        walkColumnsParallel(database, camera, grid, first, count, pixels, out);
        return;
    }
    for (int i = first; i < first + count; ++i)
        walkColumn(database, camera, grid, i, pixels, out(i));
}

} // namespace

QImage renderSelection(const OSTREL::ConstDatabase& database, const Camera& camera,
                       const RenderSettings& settings) {
    const int width = std::max(0, settings.width);
    const int height = std::max(0, settings.height);
    const Grid grid{width, height, gridCount(width, settings.pixelsPerRay),
                    gridCount(height, settings.pixelsPerRay)};
    std::vector<QRgb> pixels(static_cast<std::size_t>(grid.width) * grid.height, 0);

    // Columns go in units: kTileSide of them together with parallel rays, else one by one.
    const int unit = settings.parallelRays ? kTileSide : 1;
    const int units = (grid.columns + unit - 1) / unit;
    auto unitColumns = [&](int u) { return std::min(unit, grid.columns - u * unit); };
    // Up to one thread per column, whatever the unit (a thread that finds no unit left ends).
    const int threads = std::max(1, std::min(settings.threads, grid.columns));
    if (threads == 1) {
        for (int u = 0; u < units; ++u) {
            walk(database, camera, grid, u * unit, unitColumns(u), pixels, settings.parallelRays,
                 [&](int) { return settings.shadingOut; });
            if (settings.progress)
                for (int i = u * unit; i < u * unit + unitColumns(u); ++i)
                    settings.progress(i + 1, grid.columns);
        }
    } else {
        std::mutex progressLock;
        int columnsDone = 0;
        auto columnDone = [&] {
            if (!settings.progress)
                return;
            std::lock_guard<std::mutex> lock(progressLock);
            settings.progress(++columnsDone, grid.columns);
        };
        // Each worker takes the next column left; each keeps its lines until all are done, so
        // that they come out in the single thread's order.
        std::vector<std::string> lines(settings.shadingOut != nullptr ? grid.columns : 0);
        std::atomic<int> nextUnit{0};
        std::mutex failureLock;
        std::exception_ptr failure;
        auto work = [&] {
            try {
                for (int u = nextUnit++; u < units; u = nextUnit++) {
                    if (settings.shadingOut == nullptr) {
                        walk(database, camera, grid, u * unit, unitColumns(u), pixels,
                             settings.parallelRays, [](int) { return nullptr; });
                    } else {
                        std::vector<std::ostringstream> columns(unitColumns(u));
                        walk(database, camera, grid, u * unit, unitColumns(u), pixels,
                             settings.parallelRays,
                             [&](int c) -> std::ostream* { return &columns[c - u * unit]; });
                        for (int c = 0; c < unitColumns(u); ++c)
                            lines[u * unit + c] = columns[c].str();
                    }
                    for (int c = 0; c < unitColumns(u); ++c)
                        columnDone();
                }
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureLock);
                if (!failure)
                    failure = std::current_exception();
                nextUnit = units; // the others stop after their columns
            }
        };
        // The system may give fewer threads than asked for (a process or memory limit): the
        // walk goes on with those it gave, or on this thread alone.
        std::vector<std::thread> workers;
        // A thread that cannot be started (no memory for its stack) throws; the workers already
        // started are joined before the exception leaves, as a joinable thread must not be
        // destroyed.
        struct JoinStarted {
            std::vector<std::thread>& workers;
            ~JoinStarted() {
                for (auto& worker : workers)
                    if (worker.joinable())
                        worker.join();
            }
        } joinStarted{workers};
        for (int t = 0; t < threads; ++t) {
            try {
                workers.emplace_back(work);
            } catch (const std::system_error&) {
                break;
            }
        }
        const int started = static_cast<int>(workers.size());
        if (started < threads && settings.fewerThreads)
            settings.fewerThreads(threads, std::max(1, started));
        if (started == 0)
            work();
        for (auto& worker : workers)
            worker.join();
        if (failure)
            std::rethrow_exception(failure);
        for (const auto& column : lines)
            *settings.shadingOut << column << std::flush;
    }

    QImage picture(grid.width, grid.height, QImage::Format_RGB32);
    for (int y = 0; y < grid.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * grid.width, grid.width, line);
    }
    return picture;
}

QImage renderImage(OSTREL::ConstDatabase& database, const char* name, const Camera& camera,
                   const RenderSettings& settings) {
    database.UnSelectAll();
    database.Select(name);
    return renderSelection(database, camera, settings);
}

} // namespace DisplayUtils

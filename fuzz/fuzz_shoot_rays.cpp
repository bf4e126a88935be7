// Fuzz target: arbitrary rays, shot with and without NearestOnly at a fixed scene (every kind of
// solid and boolean, see fuzz_scene.cpp) and at the showcase example when it is built.
//
// Input: two selection bytes, then rays. A ray is a mask byte and six components (origin x, y,
// z, direction x, y, z). Bit k of the mask set makes component k one byte that picks a value
// from a table of special values (zeros, infinities, NaN, the extremes of double, small
// integers); clear, the component is 8 raw bytes read as a double.
#include "fuzz_exercise.h"
#include "fuzz_records.h"
#include "fuzz_scene.h"

#include <ostrel/database.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Target {
    std::unique_ptr<OSTREL::ConstDatabase> db;
    std::vector<std::string> names; // every object; the selection bytes index this
};

std::vector<Target>& targets() {
    static std::vector<Target> all;
    return all;
}

void addTarget(const std::string& path) {
    Target t;
    t.db = std::make_unique<OSTREL::ConstDatabase>();
    if (!t.db->LoadFile(path.c_str()))
        ostrel_fuzz::fail("the ray scene does not load: " + std::string(t.db->LastError()));
    t.names = t.db->ObjectNames();
    if (t.names.empty())
        ostrel_fuzz::fail("the ray scene '" + path + "' has no objects");
    targets().push_back(std::move(t));
}

const double specials[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           0.5,
                           2.0,
                           -3.0,
                           10.0,
                           -10.0,
                           100.0,
                           -100.0,
                           1e-9,
                           -1e-9,
                           1e-300,
                           5e-324,
                           DBL_MIN,
                           DBL_MAX,
                           -DBL_MAX,
                           1e308,
                           1e154,
                           1e-154,
                           INFINITY,
                           -INFINITY,
                           NAN,
                           -NAN,
                           40.0,
                           -45.0,
                           60.0,
                           0.7071067811865476,
                           1e15,
                           1e-15,
                           30.0};
constexpr std::size_t specialCount = sizeof specials / sizeof specials[0];

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    double raw() {
        std::uint8_t b[8] = {};
        for (auto& x : b)
            x = byte();
        double v;
        std::memcpy(&v, b, 8);
        return v;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string path = ostrel_fuzz::tempPath("-rayscene.g");
    std::string error;
    if (!ostrel_fuzz::writeDatabase(ostrel_fuzz::raySceneRecords(), path, error))
        ostrel_fuzz::fail("cannot write the ray scene: " + error);
    addTarget(path);
    ostrel_fuzz::removeDatabase(path);
    const char* showcase = std::getenv("OSTREL_FUZZ_SHOWCASE");
    std::string showcasePath = showcase != nullptr ? showcase : OSTREL_FUZZ_SHOWCASE_DEFAULT;
    if (std::FILE* f = std::fopen(showcasePath.c_str(), "rb")) {
        std::fclose(f);
        addTarget(showcasePath);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    std::uint8_t s0 = in.byte();
    std::uint8_t s1 = in.byte();
    Target& target = targets()[(s0 >> 7) % targets().size()];
    OSTREL::ConstDatabase& db = *target.db;
    std::size_t n = target.names.size();

    // Selection: one object, two of them, or every top-level object.
    db.UnSelectAll();
    if ((s0 & 0x7f) % (n + 1) == n) {
        for (auto it = db.FirstTopObject(); it.Good(); ++it)
            db.Select(it.Name());
    } else {
        db.Select(target.names[(s0 & 0x7f) % (n + 1)].c_str());
        if (s1 != 0)
            db.Select(target.names[s1 % n].c_str());
    }
    ostrel_fuzz::checkBox(db);

    for (int rays = 0; rays < 64 && !in.done(); ++rays) {
        std::uint8_t mask = in.byte();
        double c[6];
        for (int k = 0; k < 6; ++k)
            c[k] = (mask >> k) & 1 ? specials[in.byte() % specialCount] : in.raw();
        OSTREL::Ray3D ray{OSTREL::Vector3D(c[0], c[1], c[2]), OSTREL::Vector3D(c[3], c[4], c[5])};
        std::size_t hits = ostrel_fuzz::checkRay(db, ray);
        bool usable = std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]) &&
                      std::isfinite(c[3]) && std::isfinite(c[4]) && std::isfinite(c[5]) &&
                      (c[3] != 0.0 || c[4] != 0.0 || c[5] != 0.0);
        if (!usable && hits != 0)
            ostrel_fuzz::fail("a zero, NaN or infinite ray reported a hit");
    }
    return 0;
}

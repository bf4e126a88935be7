// Repeats what a long viewer session does, in one process, and prints the resident memory before
// and after:
//   ostrel_longrun renders <database.g> <object> <count> <pixels per ray>
//       loads once, then renders the object <count> times through DisplayUtils::rayTrace,
//       releasing each picture as the window does;
//   ostrel_longrun loads <database.g> <count>
//       loads the file <count> times into one handle, lists its top-level objects and selects
//       the first, as opening a database and rendering from the list does.
// The memory is measured after a first warm-up round, so that one-time allocations (fonts,
// platform plugin, SQLite's caches) do not count. Exits 1 when it grew by more than
// OSTREL_LONGRUN_MAX_GROWTH_KB (default 2048).
#include "displayutil.h"

#include <ostrel/database.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

int report(const char* what, int count, long startKb, long endKb) {
    long limit = 2048;
    if (const char* env = std::getenv("OSTREL_LONGRUN_MAX_GROWTH_KB"))
        limit = std::atol(env);
    long growth = endKb - startKb;
    std::printf("%s: %d, resident at start %ld kB, at end %ld kB, growth %ld kB (limit %ld)\n",
                what, count, startKb, endKb, growth, limit);
    return growth > limit ? 1 : 0;
}

bool load(OSTREL::ConstDatabase& db, const char* path) {
    if (db.LoadFile(path))
        return true;
    std::cerr << "ostrel_longrun: " << db.LastError() << "\n";
    return false;
}

int renders(const char* path, const char* object, int count, int pixelsPerRay) {
    OSTREL::ConstDatabase db;
    if (!load(db, path))
        return 2;
    Camera camera;
    // The shading lines would dominate the run; the window prints them, the measurement does not.
    std::streambuf* out = std::cout.rdbuf(nullptr);
    QPixmap* first = DisplayUtils::rayTrace(&db, object, &camera, pixelsPerRay);
    const QImage image = first->toImage();
    delete first;
    long lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += (image.pixel(x, y) & 0xffffff) != 0;
    long start = residentKb();
    for (int i = 0; i < count; ++i)
        delete DisplayUtils::rayTrace(&db, object, &camera, pixelsPerRay);
    long end = residentKb();
    std::cout.rdbuf(out);
    std::printf("each picture has %ld lit pixels\n", lit);
    return report("renders", count, start, end);
}

bool openAndSelect(OSTREL::ConstDatabase& db, const char* path) {
    if (!load(db, path))
        return false;
    std::string first;
    for (auto it = db.FirstTopObject(); it.Good(); ++it)
        if (first.empty())
            first = it.Name();
    db.UnSelectAll();
    db.Select(first.c_str());
    return true;
}

int loads(const char* path, int count) {
    OSTREL::ConstDatabase db;
    if (!openAndSelect(db, path))
        return 2;
    long start = residentKb();
    for (int i = 0; i < count; ++i)
        if (!openAndSelect(db, path))
            return 2;
    long end = residentKb();
    return report("load/close cycles", count, start, end);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "renders") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv); // QPixmap needs one
        return renders(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    }
    if (argc == 4 && std::strcmp(argv[1], "loads") == 0)
        return loads(argv[2], std::atoi(argv[3]));
    std::cerr << "usage: ostrel_longrun renders <database.g> <object> <count> <pixels per ray>\n"
                 "       ostrel_longrun loads <database.g> <count>\n";
    return 2;
}

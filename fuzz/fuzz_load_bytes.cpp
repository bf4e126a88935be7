// Fuzz target: any bytes as a database file. The loader must refuse what it cannot read with a
// reason, and whatever it accepts must answer every query within the invariants.
#include "fuzz_exercise.h"

#include <ostrel/database.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string& databasePath() {
    static const std::string path = ostrel_fuzz::scratchDatabase("-bytes.g");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = databasePath();
    ostrel_fuzz::removeDatabase(path);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        ostrel_fuzz::fail("cannot write " + path);
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        ostrel_fuzz::fail("cannot write " + path);
    std::fclose(f);

    OSTREL::ConstDatabase db;
    bool loaded = false;
    try {
        loaded = db.LoadFile(path.c_str());
    } catch (const OSTREL::bad_alloc& e) {
        // SQLite answers "out of memory" for some corrupt files even when memory is plentiful
        // (a real blow-up is caught by -malloc_limit_mb first). What the viewer relies on must
        // still hold: a message, an empty handle.
        if (*e.what() == '\0')
            ostrel_fuzz::fail("bad_alloc without a message");
        if (db.FirstTopObject().Good() || db.Title() != nullptr)
            ostrel_fuzz::fail("a load that ran out of memory left content in the handle");
        return 0;
    }
    if (loaded) {
        if (*db.LastError() != '\0')
            ostrel_fuzz::fail("a successful load left an error");
        ostrel_fuzz::exerciseDatabase(db);
    } else {
        if (*db.LastError() == '\0')
            ostrel_fuzz::fail("a failed load gave no reason");
        if (db.FirstTopObject().Good() || db.Title() != nullptr)
            ostrel_fuzz::fail("a failed load left content in the handle");
    }
    return 0;
}

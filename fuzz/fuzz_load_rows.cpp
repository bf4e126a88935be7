// Fuzz target: a well-formed database of the current schema whose rows hold fuzzer-chosen
// values of any storage class: JSON params, colours, member ops and matrices, mesh blobs.
#include "fuzz_exercise.h"
#include "fuzz_records.h"

#include <ostrel/database.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const std::string& databasePath() {
    static const std::string path = ostrel_fuzz::scratchDatabase("-rows.g");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = databasePath();
    ostrel_fuzz::removeDatabase(path);
    std::string error;
    if (!ostrel_fuzz::writeDatabase(ostrel_fuzz::decodeRecords(data, size), path, error))
        ostrel_fuzz::fail("cannot write the database: " + error);

    OSTREL::ConstDatabase db;
    if (db.LoadFile(path.c_str())) {
        ostrel_fuzz::exerciseDatabase(db);
        // A second load into the same handle replaces the first.
        if (!db.LoadFile(path.c_str()))
            ostrel_fuzz::fail(std::string("the same file failed on the second load: ") +
                              db.LastError());
        ostrel_fuzz::exerciseDatabase(db);
    } else if (*db.LastError() == '\0') {
        ostrel_fuzz::fail("a failed load gave no reason");
    }
    return 0;
}

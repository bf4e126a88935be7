// The first look at a .g file: is it a regular file, an SQLite database, ours, complete?
// Done on the raw bytes before SQLite sees the file, so a foreign or damaged file gets a reason
// a user understands rather than an SQL error.
#pragma once

#include <cstdint>
#include <string>

namespace OSTREL::detail {

struct FileHeader {
    std::uint64_t fileBytes = 0;
    bool walMode = false;       // the file was last written in write-ahead-log mode
    std::uint64_t walBytes = 0; // size of its log beside it, when there is one
};

// Checks the path and the 100-byte database header: SQLite magic, our application id, a known
// schema version, a sane page size and a file at least as long as its header says.
// Throws LoadError naming the file shownName (the path, or the name a caller shows for it).
FileHeader checkFileHeader(const std::string& path, const std::string& shownName);

} // namespace OSTREL::detail

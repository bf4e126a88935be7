// The name under which SQLite opens a file, for any path the system can open: SQLite's own
// limit on a full path name is 512 bytes.
#pragma once

#include <string>

namespace OSTREL::detail {

// A path as SQLite is to open it. A short path is used as it is, as a plain file name
// ("./" before a relative one, so that "file:x" or ":memory:" stay files). A longer one is
// opened through a descriptor of its directory, held here, as "/proc/self/fd/N/NAME" under a
// VFS that keeps that name as given instead of resolving it back to the long path. Files
// beside it (the journal, the log) are found the same way. The working directory is never
// changed. Keep the object alive while the connection is open.
class SqlitePath {
public:
    explicit SqlitePath(const std::string& path);
    ~SqlitePath();
    SqlitePath(const SqlitePath&) = delete;
    SqlitePath& operator=(const SqlitePath&) = delete;

    // The name and the VFS (nullptr for SQLite's default) for sqlite3_open_v2.
    const char* name() const { return name_.c_str(); }
    const char* vfs() const { return vfs_; }

private:
    std::string name_;
    const char* vfs_ = nullptr;
    int directory_ = -1;
};

} // namespace OSTREL::detail

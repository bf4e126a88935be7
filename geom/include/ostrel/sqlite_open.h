// How the library opens a .g file with SQLite, for programs that open one themselves (to write
// it, or to look at a file that is not theirs): the name SQLite is to open and the defensive
// settings of a connection to an untrusted file.
#pragma once

#include <string>

struct sqlite3;

namespace OSTREL {

// A path as SQLite is to open it, for any path the system can open (SQLite's own limit on a
// full path name is 512 bytes). A short path is used as it is, as a plain file name ("./" before
// a relative one, so that "file:x" or ":memory:" stay files). A longer one is opened through a
// descriptor of its directory, held here, as "/proc/self/fd/N/NAME" under a VFS that keeps that
// name as given instead of resolving it back to the long path. Files beside it (the journal, the
// log) are found the same way. The working directory is never changed. Keep the object alive
// while the connection is open.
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

// Turns off on an open connection what a file's schema could run or reach: defensive mode on,
// the schema untrusted, triggers, views, extension loading and the FTS3 tokenizer off, no
// attached databases. Answers false when SQLite refuses one of the settings; the connection must
// then not be used for an untrusted file.
bool hardenConnection(sqlite3* db);

} // namespace OSTREL

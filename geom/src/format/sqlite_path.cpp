#include "sqlite_path.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace OSTREL {

namespace {

// SQLite's unix VFS refuses full names of more than 512 bytes; leave room for "-journal".
constexpr std::size_t longPathBytes = 480;
constexpr const char* longPathVfs = "ostrel-dirfd";

// The default VFS in every respect but the full path name, which is the name as given: the
// kernel resolves "/proc/self/fd/N/NAME", and resolving it here would give the long path back.
int keepFullPathname(sqlite3_vfs*, const char* path, int outBytes, char* out) {
    std::size_t n = std::strlen(path);
    if (path[0] != '/' || n + 1 > static_cast<std::size_t>(outBytes))
        return SQLITE_CANTOPEN;
    std::memcpy(out, path, n + 1);
    return SQLITE_OK;
}

// Registered once, never changed afterwards; it holds no state of any database.
sqlite3_vfs* directoryVfs() {
    static sqlite3_vfs vfs;
    static bool ok = false;
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        if (base == nullptr)
            return;
        vfs = *base;
        vfs.pNext = nullptr;
        vfs.zName = longPathVfs;
        vfs.xFullPathname = keepFullPathname;
        ok = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    });
    return ok ? &vfs : nullptr;
}

std::string absoluteLength(const std::string& path, std::size_t& bytes) {
    if (!path.empty() && path[0] == '/') {
        bytes = path.size();
        return path;
    }
    char cwd[4096];
    bytes =
        (::getcwd(cwd, sizeof cwd) != nullptr ? std::strlen(cwd) : sizeof cwd) + 1 + path.size();
    return "./" + path;
}

} // namespace

SqlitePath::SqlitePath(const std::string& path) {
    std::size_t bytes = 0;
    name_ = absoluteLength(path, bytes);
    if (bytes < longPathBytes)
        return;
    std::size_t slash = path.find_last_of('/');
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    sqlite3_vfs* vfs = directoryVfs();
    if (vfs == nullptr || base.empty())
        return; // SQLite says why it cannot open the long name
    directory_ = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory_ < 0)
        return;
    name_ = "/proc/self/fd/" + std::to_string(directory_) + "/" + base;
    vfs_ = vfs->zName;
}

SqlitePath::~SqlitePath() {
    if (directory_ >= 0)
        ::close(directory_);
}

bool hardenConnection(sqlite3* db) {
    int done = 0;
    bool configured =
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &done) == SQLITE_OK &&
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &done) == SQLITE_OK &&
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &done) == SQLITE_OK &&
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &done) == SQLITE_OK &&
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &done) == SQLITE_OK &&
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, &done) == SQLITE_OK;
    if (!configured)
        return false;
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    return true;
}

} // namespace OSTREL

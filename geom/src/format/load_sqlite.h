// A .g file opened through SQLite the defensive way, and constant queries over it.
#pragma once

#include "load_header.h"
#include "sqlite_path.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace OSTREL::detail {

// A read-only connection to an untrusted file: a plain file name (never a URI or ":memory:"),
// defensive mode, no triggers, views, extensions or attached databases, no memory mapping, cell
// checks on, and a bound on the work SQLite may do. The constructor also runs the quick check,
// in the one read transaction that every later query of the connection shares (a short busy
// timeout waits for a committing writer). Throws LoadError naming the file shownName (the path,
// or the name a caller shows for it), or std::bad_alloc.
class SqliteFile {
public:
    SqliteFile(const std::string& path, const std::string& shownName, const FileHeader& header);
    ~SqliteFile();
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    sqlite3* handle() const { return db_.get(); }
    // The file as the reasons name it.
    const std::string& shownName() const { return shownName_; }

    // Turns a failed SQLite call into the matching exception; doing says what was being read.
    [[noreturn]] void fail(int rc, const std::string& doing) const;

private:
    static int onProgress(void* self);
    static int onBusy(void* self, int attempt);

    struct Closer {
        void operator()(sqlite3* db) const;
    };

    std::string shownName_;
    SqlitePath name_; // outlives the connection: it may hold the directory SQLite opens in
    std::unique_ptr<sqlite3, Closer> db_; // closed even when the constructor throws
    bool walMode_ = false;
    bool checked_ = false; // the quick check has passed
    std::uint64_t progressCalls_ = 0;
    std::uint64_t progressBudget_ = 0;
    std::chrono::steady_clock::time_point busySince_; // when the current wait for a lock began
};

// One constant statement with bound parameters; column readers check nothing, the caller checks
// type() first.
class Query {
public:
    Query(const SqliteFile& file, const char* sql, std::string doing);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    void bind(int index, std::string_view text);
    // Steps to the next row; false when there is none.
    bool next();

    int type(int column) const; // SQLITE_INTEGER, ...
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string_view text(int column) const;
    std::string_view blob(int column) const;

private:
    const SqliteFile& file_;
    sqlite3_stmt* stmt_ = nullptr;
    std::string doing_;
};

// "integer", "real", "text", "blob" or "null".
const char* sqlTypeName(int type);

} // namespace OSTREL::detail

#include "load_sqlite.h"

#include "load_text.h"
#include "loader.h"
#include "scene.h"

#include <sqlite3.h>

#include <climits>
#include <cstdlib>
#include <new>
#include <thread>

namespace OSTREL::detail {

namespace {

// The progress handler runs every progressStep virtual machine instructions. A load may spend a
// fixed amount plus an amount per byte of file. The quick check and the reads are linear in the
// file: a good file needs well under 1 instruction a byte (measured), so the bound stops only a
// file built to make SQLite spin.
constexpr int progressStep = 1000;
constexpr std::uint64_t progressBase = 100'000; // calls, i.e. 1e8 instructions
constexpr std::uint64_t progressPerKiB = 100;   // calls, i.e. 100 instructions a byte

// How long a load waits for a writer that is committing to the file. A commit holds the file for
// milliseconds; a writer that holds it longer gets a clear "locked" instead of a frozen caller.
// The wait polls every millisecond: SQLite's own timeout backs off to 100 ms sleeps, and a
// writer that commits often can hold the lock at each of its few retries and starve the load.
constexpr auto busyTimeout = std::chrono::milliseconds(1000);
constexpr auto busyPoll = std::chrono::milliseconds(1);

// Whether a moderate allocation still succeeds. SQLite also answers "out of memory" for some
// corrupt files (a damaged size field asks for a huge buffer); this tells the two apart.
bool memoryLeft() {
    void* volatile probe = std::malloc(16u << 20); // volatile: the allocation must happen
    bool ok = probe != nullptr;
    std::free(probe);
    return ok;
}

} // namespace

SqliteFile::SqliteFile(const std::string& path, const std::string& shownName,
                       const FileHeader& header)
    : shownName_(shownName), name_(path), walMode_(header.walMode) {
    progressBudget_ = progressBase + (header.fileBytes + header.walBytes) / 1024 * progressPerKiB;

    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(name_.name(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, name_.vfs());
    db_.reset(db);
    if (rc != SQLITE_OK)
        fail(rc, "opening the file");

    if (!hardenConnection(db))
        throw LoadError(quote(shownName_) + ": SQLite refused the safe settings");
    // Raise the length limit to SQLite's own ceiling: mesh blobs may be large.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, INT_MAX);
    sqlite3_progress_handler(db, progressStep, &SqliteFile::onProgress, this);
    sqlite3_busy_handler(db, &SqliteFile::onBusy, this);

    // One read transaction from the check to the last row: every query sees the same committed
    // state, and no writer can commit in between (in WAL mode, the snapshot stays fixed). It ends
    // when the connection closes.
    for (const char* pragma :
         {"PRAGMA cell_size_check = ON", "PRAGMA mmap_size = 0", "BEGIN DEFERRED"}) {
        Query q(*this, pragma, "setting up the connection");
        while (q.next()) {
        }
    }

    Query check(*this, "PRAGMA quick_check(1)", "checking the file");
    if (!check.next())
        throw LoadError(quote(shownName_) + " is corrupt: the integrity check gave no answer");
    std::string_view answer = check.type(0) == SQLITE_TEXT ? check.text(0) : "";
    constexpr std::string_view banner = "*** in database main ***\n";
    if (answer.substr(0, banner.size()) == banner)
        answer.remove_prefix(banner.size());
    if (answer != "ok")
        throw LoadError(quote(shownName_) + " is corrupt: " + quote(answer));
    checked_ = true;
}

SqliteFile::~SqliteFile() = default;

void SqliteFile::Closer::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

int SqliteFile::onProgress(void* self) {
    auto* file = static_cast<SqliteFile*>(self);
    return ++file->progressCalls_ > file->progressBudget_ ? 1 : 0;
}

int SqliteFile::onBusy(void* self, int attempt) {
    auto* file = static_cast<SqliteFile*>(self);
    auto now = std::chrono::steady_clock::now();
    if (attempt == 0)
        file->busySince_ = now;
    if (now - file->busySince_ >= busyTimeout)
        return 0;
    std::this_thread::sleep_for(busyPoll);
    return 1;
}

void SqliteFile::fail(int rc, const std::string& doing) const {
    int primary = rc & 0xFF;
    // Once the file has passed the check, SQLite's allocations follow its real content.
    if (primary == SQLITE_NOMEM && (checked_ || !memoryLeft()))
        throw std::bad_alloc();
    if (primary == SQLITE_NOMEM)
        throw LoadError(quote(shownName_) + " is corrupt (" + doing +
                        ": SQLite reports running out of memory while memory is left)");
    std::string message = db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(rc);
    std::string subject = quote(shownName_);
    if (db_ && sqlite3_extended_errcode(db_.get()) == SQLITE_READONLY_ROLLBACK)
        throw LoadError(subject + " has a hot journal " + quote(shownName_ + "-journal") +
                        " left by a write that was interrupted; open the database once for "
                        "writing (e.g. with sqlite3) to roll it back");
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw LoadError(subject + ": " + doing + ": another program is writing the file (" +
                        message + "); try again when it has finished");
    case SQLITE_INTERRUPT:
        throw LoadError(subject + ": " + doing +
                        " took more work than any valid file needs; loading stopped");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        throw LoadError(subject + " is corrupt (" + doing + "): " + message);
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
        if (walMode_)
            throw LoadError(subject + " is in write-ahead-log mode and cannot be read here (" +
                            message +
                            "); copy it to a writable directory or save it in "
                            "rollback-journal mode");
        break;
    case SQLITE_TOOBIG:
        throw LoadError(subject + ": " + doing + ": a value is larger than SQLite can read");
    default:
        break;
    }
    throw LoadError(subject + ": " + doing + ": " + message);
}

Query::Query(const SqliteFile& file, const char* sql, std::string doing)
    : file_(file), doing_(std::move(doing)) {
    int rc = sqlite3_prepare_v2(file_.handle(), sql, -1, &stmt_, nullptr);
    if (rc != SQLITE_OK)
        file_.fail(rc, doing_);
}

Query::~Query() {
    sqlite3_finalize(stmt_);
}

void Query::bind(int index, std::string_view text) {
    int rc = sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        file_.fail(rc, doing_);
}

bool Query::next() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    file_.fail(rc, doing_);
}

int Query::type(int column) const {
    return sqlite3_column_type(stmt_, column);
}

std::int64_t Query::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double Query::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

std::string_view Query::text(int column) const {
    const unsigned char* p = sqlite3_column_text(stmt_, column);
    if (p == nullptr) // only when memory ran out: callers ask for text of TEXT values
        throw std::bad_alloc();
    auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
    return {reinterpret_cast<const char*>(p), n};
}

std::string_view Query::blob(int column) const {
    const void* p = sqlite3_column_blob(stmt_, column);
    auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
    if (p == nullptr) {
        if (n != 0 || sqlite3_errcode(file_.handle()) == SQLITE_NOMEM)
            throw std::bad_alloc();
        return {};
    }
    return {static_cast<const char*>(p), n};
}

const char* sqlTypeName(int type) {
    switch (type) {
    case SQLITE_INTEGER:
        return "integer";
    case SQLITE_FLOAT:
        return "real";
    case SQLITE_TEXT:
        return "text";
    case SQLITE_BLOB:
        return "blob";
    default:
        return "null";
    }
}

} // namespace OSTREL::detail

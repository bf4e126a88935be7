/*
 * Wraps a SQLite connection opened for writing and turns SQLite's error codes into ToolError.
 * SqliteFile owns the connection, while Statement borrows it through a reference and must not
 * outlive the file object. SQL goes in as constant text, as a user's script or as a Statement with
 * bound values. Statements must be destroyed before close(), which reports a failure that the
 * destructor would drop.
 */
#include "sqlite_file.h"

#include "args.h"
#include "errors.h"
#include "script_rules.h"

#include <algorithm>

namespace ostrelg {

SqliteFile::SqliteFile(const std::string& path, const std::string& shownName)
    : name_(std::make_unique<OSTREL::SqlitePath>(path)), shownName_(shownName) {
    // name_ supplies both the file name and the VFS to open it with.
    int rc = sqlite3_open_v2(name_->name(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             name_->vfs());
    if (rc != SQLITE_OK) {
        // SQLite normally hands back a connection even when opening fails, and it holds the
        // message and must be closed. It is null when memory ran out, so the code's general text
        // is used then.
        std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        // The destructor does not run for a constructor that throws, so the connection is released
        // here.
        db_ = nullptr;
        throw ToolError(quoted(shownName_) + ": cannot open for writing: " + why);
    }
    sqlite3_extended_result_codes(db_, 1);
}

// The connection is closed in the body, before name_ is destroyed with the other members.
// sqlite3_close_v2 accepts statements that are still open and frees the connection after the last
// of them is finalized.
SqliteFile::~SqliteFile() {
    if (db_)
        sqlite3_close_v2(db_);
}

void SqliteFile::harden() {
    if (!OSTREL::hardenConnection(db_))
        throw ToolError(quoted(shownName_) + ": SQLite refused the safe settings");
}

void SqliteFile::exec(const char* sql, const std::string& what) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // The message is SQLite's allocation and can be null; it is copied before being freed,
        // ahead of the throw.
        std::string why = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw ToolError(quoted(shownName_) + ": " + what + ": " + why);
    }
}

// Opens no transaction of its own, so statements that finished before a failure keep their effect
// unless the caller rolls back or drops the file.
void SqliteFile::runScript(const std::string& text, const std::string& scriptName,
                           ScriptRules* rules) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    const char* next = begin;
    while (next < end) {
        const char* statementStart = next;
        sqlite3_stmt* stmt = nullptr;
        if (rules != nullptr)
            rules->reset();
        int rc = sqlite3_prepare_v2(db_, next, static_cast<int>(end - next), &stmt, &next);
        // The failing statement begins after the whitespace and comments before it.
        auto lineAt = [&](const char* p) {
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
                ++p;
            return 1 + std::count(begin, p, '\n');
        };
        if (rc != SQLITE_OK) {
            std::string why = rules != nullptr && !rules->refusal().empty() ? rules->refusal()
                                                                            : sqlite3_errmsg(db_);
            throw ToolError(scriptName + ":" + std::to_string(lineAt(statementStart)) + ": " + why);
        }
        if (stmt == nullptr) // only whitespace or comments left
            continue;
        if (std::string why = rules != nullptr ? rules->refuse(stmt) : ""; !why.empty()) {
            sqlite3_finalize(stmt);
            throw ToolError(scriptName + ":" + std::to_string(lineAt(statementStart)) + ": " + why);
        }
        // Rows are discarded, but a statement has to be stepped to SQLITE_DONE to finish its work.
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            std::string why = sqlite3_errmsg(db_);
            sqlite3_finalize(stmt);
            throw ToolError(scriptName + ":" + std::to_string(lineAt(statementStart)) + ": " + why);
        }
        sqlite3_finalize(stmt);
    }
}

void SqliteFile::close() {
    if (!db_)
        return;
    // Unlike sqlite3_close_v2, this fails with SQLITE_BUSY while statements are unfinalized and
    // leaves the connection open, so the message can still be read below. A second close() does
    // nothing.
    int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK) {
        std::string why = sqlite3_errmsg(db_);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw ToolError(quoted(shownName_) + ": cannot finish the file: " + why);
    }
    db_ = nullptr;
}

Statement::Statement(SqliteFile& file, const char* sql) : file_(file) {
    // On failure SQLite leaves stmt_ null, so the throw from the constructor leaks nothing.
    check(sqlite3_prepare_v2(file_.handle(), sql, -1, &stmt_, nullptr), "preparing a statement");
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

void Statement::check(int rc, const char* what) {
    if (rc != SQLITE_OK)
        throw ToolError(quoted(file_.shownName()) + ": " + what + ": " +
                        sqlite3_errmsg(file_.handle()));
}

// Indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes, so text may go away after the
// call. The class has no reset, so values must be bound before the first step().
void Statement::bindText(int index, const std::string& text) {
    check(
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
        "binding a value");
}

void Statement::bindBlob(int index, const std::string& bytes) {
    // An empty string is bound as a blob of length zero, not as NULL, because data() is not null.
    check(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT),
          "binding a value");
}

void Statement::bindNull(int index) {
    check(sqlite3_bind_null(stmt_, index), "binding a value");
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw ToolError(quoted(file_.shownName()) + ": " + sqlite3_errmsg(file_.handle()));
}

} // namespace ostrelg

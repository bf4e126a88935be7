// A read-write SQLite connection for writing .g files, with statements that bind their values.
#pragma once

#include <ostrel/sqlite_open.h>

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

namespace ostrelg {

class ScriptRules;
class Statement;

class SqliteFile {
public:
    // Opens (or creates) the file at path as a plain file name, never as a URI.
    // shownName is the name used in messages. Throws ToolError.
    SqliteFile(const std::string& path, const std::string& shownName);
    ~SqliteFile();
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    // Turns off what a foreign file's schema could run or reach: triggers, views, extensions,
    // attached files; defensive mode on (OSTREL::hardenConnection). For files this tool did not
    // write itself. Throws ToolError when SQLite refuses a setting.
    void harden();

    // Runs constant SQL text. Throws ToolError naming what was being done.
    void exec(const char* sql, const std::string& what);

    // Runs a user's SQL script statement by statement; a failure names the script and the line
    // where the failing statement begins. With rules, a statement they refuse is not run and the
    // message says why.
    void runScript(const std::string& text, const std::string& scriptName,
                   ScriptRules* rules = nullptr);

    // Closes the connection; throws ToolError when SQLite cannot finish the file.
    void close();

    sqlite3* handle() const { return db_; }
    const std::string& shownName() const { return shownName_; }

private:
    // Held while the connection is open: a long path is opened through its directory.
    std::unique_ptr<OSTREL::SqlitePath> name_;
    sqlite3* db_ = nullptr;
    std::string shownName_;
};

// A prepared constant statement.
class Statement {
public:
    Statement(SqliteFile& file, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bindText(int index, const std::string& text);
    void bindBlob(int index, const std::string& bytes);
    void bindNull(int index);
    // Steps once: true when a row is ready, false when done. Throws ToolError.
    bool step();

private:
    void check(int rc, const char* what);

    SqliteFile& file_;
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace ostrelg

/*
 * Runs a multi-statement SQL text by preparing one statement at a time, stepping it to its end and
 * moving on to the tail SQLite reports. When rules are given, a statement passes two gates before
 * it runs: the authorizer's verdict during preparation, then a check of the prepared statement. A
 * failure ends the loop with an exception; statements that already ran are not undone here.
 */
#include "run_script.h"

#include "errors.h"
#include "script_rules.h"

#include <sqlite3.h>

#include <algorithm>

namespace ostrelg {

void runScript(sqlite3* db, const std::string& text, const std::string& scriptName,
               ScriptRules* rules) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    const char* next = begin;
    while (next < end) {
        const char* statementStart = next;
        sqlite3_stmt* stmt = nullptr;
        if (rules != nullptr)
            rules->reset();
        // SQLite moves next past the statement it parsed, so statementStart is kept for the error
        // line. When this fails, stmt stays null and there is nothing to finalize.
        int rc = sqlite3_prepare_v2(db, next, static_cast<int>(end - next), &stmt, &next);
        // The failing statement begins after the whitespace and comments before it.
        auto lineAt = [&](const char* p) {
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
                ++p;
            return 1 + std::count(begin, p, '\n');
        };
        if (rc != SQLITE_OK) {
            // After a denial SQLite's own message is only a general one, so the recorded refusal
            // goes first.
            std::string why = rules != nullptr && !rules->refusal().empty() ? rules->refusal()
                                                                            : sqlite3_errmsg(db);
            throw ToolError(scriptName + ":" + std::to_string(lineAt(statementStart)) + ": " + why);
        }
        if (stmt == nullptr) // only whitespace or comments left
            continue;
        if (std::string why = rules != nullptr ? rules->refuse(stmt) : ""; !why.empty()) {
            sqlite3_finalize(stmt);
            throw ToolError(scriptName + ":" + std::to_string(lineAt(statementStart)) + ": " + why);
        }
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            // Copied before finalizing, because the text belongs to the connection and later calls
            // may overwrite it.
            std::string why = sqlite3_errmsg(db);
            sqlite3_finalize(stmt);
            throw ToolError(scriptName + ":" + std::to_string(lineAt(statementStart)) + ": " + why);
        }
        sqlite3_finalize(stmt);
    }
}

} // namespace ostrelg

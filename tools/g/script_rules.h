// What a user's script may do in `ostrel-g new`: read and change the rows of the format's four
// tables, with SELECTs, CTEs and built-in functions. Everything that reaches beyond the file
// being written or changes its shape (ATTACH, DETACH, VACUUM, PRAGMA, schema and transaction
// statements, other tables) is refused, with the statement named.
#pragma once

#include <sqlite3.h>

#include <string>

namespace ostrelg {

class ScriptRules {
public:
    // Installs the rules as db's authorizer until destroyed.
    explicit ScriptRules(sqlite3* db);
    ~ScriptRules();
    ScriptRules(const ScriptRules&) = delete;
    ScriptRules& operator=(const ScriptRules&) = delete;

    // Why the statement last prepared was refused ("" when it was not): the authorizer's
    // verdict during preparation.
    const std::string& refusal() const { return refusal_; }
    // Checks a statement that prepared: a few statements (VACUUM) never reach the authorizer.
    // Answers why it is refused, or "".
    std::string refuse(sqlite3_stmt* stmt) const;
    // Forgets the last verdict, before the next statement is prepared.
    void reset() { refusal_.clear(); }

private:
    static int authorize(void* self, int action, const char* a, const char* b, const char* db,
                         const char* trigger);

    sqlite3* db_;
    std::string refusal_;
};

} // namespace ostrelg

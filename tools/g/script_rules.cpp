/*
 * Decides which statements of a script may be prepared, by an allow list in SQLite's authorizer
 * callback. While a ScriptRules object lives, SQLite calls authorize() during each preparation on
 * the connection; a denial makes the preparation fail and leaves its reason in refusal_. The
 * caller clears that reason with reset() before preparing, reads refusal() when preparation fails,
 * and passes a statement that did prepare to refuse(), which looks at its first keyword.
 */
#include "script_rules.h"

#include <cctype>
#include <cstring>

namespace ostrelg {

namespace {

// The names are repeated in the text of allowed below, so a change here needs the same change
// there.
const char* const tables[] = {"meta", "object", "member", "mesh"};

// Compares without regard to case, as SQLite does for table names: "Mesh" matches "mesh". A null
// name matches nothing.
bool isOurTable(const char* name) {
    if (name == nullptr)
        return false;
    for (const char* t : tables)
        if (sqlite3_stricmp(name, t) == 0)
            return true;
    return false;
}

bool isSchemaTable(const char* name) {
    return name != nullptr && (sqlite3_stricmp(name, "sqlite_master") == 0 ||
                               sqlite3_stricmp(name, "sqlite_temp_master") == 0);
}

const char* allowed = "a script may only read and change the rows of the tables meta, object, "
                      "member and mesh";

std::string named(const char* what, const char* name) {
    return name != nullptr && *name != '\0' ? std::string(what) + " " + name : std::string(what);
}

// The statement an authorizer action stands for, for the message.
std::string statementOf(int action, const char* a, const char* b) {
    // What a and b hold depends on the action: mostly a is the object's name, but for savepoints a
    // is the operation and b the savepoint, and for ALTER TABLE a is the database and b the table.
    // So a = "ROLLBACK", b = "s1" gives "ROLLBACK TO s1".
    switch (action) {
    case SQLITE_ATTACH:
        return "ATTACH";
    case SQLITE_DETACH:
        return "DETACH";
    case SQLITE_PRAGMA:
        return named("PRAGMA", a);
    case SQLITE_TRANSACTION:
        return a != nullptr ? a : "BEGIN";
    case SQLITE_SAVEPOINT:
        if (a != nullptr && std::strcmp(a, "RELEASE") == 0)
            return named("RELEASE", b);
        if (a != nullptr && std::strcmp(a, "ROLLBACK") == 0)
            return named("ROLLBACK TO", b);
        return named("SAVEPOINT", b);
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX:
        return named("CREATE INDEX", a);
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
        return named("CREATE TABLE", a);
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
        return named("CREATE TRIGGER", a);
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW:
        return named("CREATE VIEW", a);
    case SQLITE_CREATE_VTABLE:
        return named("CREATE VIRTUAL TABLE", a);
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TEMP_INDEX:
        return named("DROP INDEX", a);
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
        return named("DROP TABLE", a);
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER:
        return named("DROP TRIGGER", a);
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_VIEW:
        return named("DROP VIEW", a);
    case SQLITE_DROP_VTABLE:
        return named("DROP VIRTUAL TABLE", a);
    case SQLITE_ALTER_TABLE:
        return named("ALTER TABLE", b);
    case SQLITE_REINDEX:
        return "REINDEX";
    case SQLITE_ANALYZE:
        return "ANALYZE";
    case SQLITE_INSERT:
        return named("INSERT INTO", a);
    case SQLITE_UPDATE:
        return named("UPDATE", a);
    case SQLITE_DELETE:
        return named("DELETE FROM", a);
    case SQLITE_READ:
        return named("reading", a);
    default:
        return "statement (action " + std::to_string(action) + ")";
    }
}

// The first keyword of the statement, upper case, after comments and "EXPLAIN [QUERY PLAN]".
std::string leadingKeyword(const char* sql) {
    const char* p = sql;
    for (;;) {
        while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (p[0] == '-' && p[1] == '-') {
            while (*p != '\0' && *p != '\n')
                ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            const char* end = std::strstr(p + 2, "*/");
            // A block comment without an end runs to the end of the text, which yields an empty
            // keyword.
            p = end != nullptr ? end + 2 : p + std::strlen(p);
        } else {
            break;
        }
    }
    std::string word;
    // The cast is needed because the character functions are undefined for negative char values.
    while (std::isalpha(static_cast<unsigned char>(*p)))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(*p++)));
    return word;
}

} // namespace

// SQLite keeps the raw pointer to this object, which is why the class cannot be copied. A
// connection has one authorizer, so this replaces one set earlier.
ScriptRules::ScriptRules(sqlite3* db) : db_(db) {
    sqlite3_set_authorizer(db_, &ScriptRules::authorize, this);
}

// Without this, the next preparation on db_ would call into a destroyed object. The connection
// must therefore still be open here.
ScriptRules::~ScriptRules() {
    sqlite3_set_authorizer(db_, nullptr, nullptr);
}

// Called by SQLite, possibly several times for one statement, once for each thing the statement
// wants to do. Actions not listed fall to the default and are denied, so an action code unknown
// here is refused too.
int ScriptRules::authorize(void* self, int action, const char* a, const char* b, const char*,
                           const char*) {
    auto* rules = static_cast<ScriptRules*>(self);
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ:
        if (isOurTable(a))
            return SQLITE_OK;
        break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        // A schema statement asks to change the schema table's rows before it asks for itself:
        // let it, so that the refusal names the statement. SQLite itself refuses a statement
        // that changes those rows directly.
        if (isOurTable(a) || isSchemaTable(a))
            return SQLITE_OK;
        break;
    default:
        break;
    }
    // Keeps the first denial until reset(), so further callbacks for the same statement cannot
    // replace its reason.
    if (rules->refusal_.empty())
        rules->refusal_ = statementOf(action, a, b) + " is not allowed: " + allowed;
    // SQLITE_DENY fails the whole preparation; SQLITE_IGNORE would let it go on, with a read
    // column giving NULL.
    return SQLITE_DENY;
}

std::string ScriptRules::refuse(sqlite3_stmt* stmt) const {
    // VACUUM is not put to the authorizer, and VACUUM INTO writes a file of its own.
    const char* sql = sqlite3_sql(stmt);
    std::string keyword = leadingKeyword(sql != nullptr ? sql : "");
    if (keyword == "EXPLAIN")
        return ""; // explains, runs nothing
    if (keyword == "VACUUM")
        return std::string("VACUUM is not allowed: ") + allowed;
    return "";
}

} // namespace ostrelg

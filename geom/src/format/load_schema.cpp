/*
 * Checks that the database has the tables and columns the format needs, before queries rely on
 * them. For each required table, one query confirms that it is an ordinary table and a second
 * collects its columns, which are then matched by name. Column order does not matter and further
 * columns are accepted. The first mismatch is thrown as a LoadError.
 */
#include "load_schema.h"

#include "load_text.h"
#include "loader.h"

#include <sqlite3.h>

#include <cctype>
#include <initializer_list>
#include <string>
#include <vector>

namespace OSTREL::detail {

namespace {

struct TableColumns {
    const char* table;
    std::initializer_list<const char*> columns;
};

const TableColumns requiredTables[] = {
    {"meta", {"key", "value"}},
    {"object", {"id", "name", "kind", "params", "color"}},
    {"member", {"parent", "seq", "op", "child", "matrix"}},
    {"mesh", {"name", "vertices", "triangles"}},
};

// SQL names compare without regard to ASCII case.
bool sameSqlName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void checkTable(const SqliteFile& file, const TableColumns& want) {
    std::string table = want.table;
    {
        // Limited to the main schema, so a temporary table of the same name does not count. The
        // block ends this query before the next one starts.
        Query list(file, "SELECT type FROM pragma_table_list(?1) WHERE schema = 'main'",
                   "reading the schema");
        list.bind(1, table);
        if (!list.next())
            throw LoadError("table '" + table + "' is missing");
        std::string_view type = list.type(0) == SQLITE_TEXT ? list.text(0) : "";
        // Views and virtual tables report another type and are refused, as is a type that is not
        // text, which was turned into "" above.
        if (type != "table")
            throw LoadError("table '" + table + "' is a " + escaped(type) +
                            ", not an ordinary table");
    }

    struct Column {
        std::string name;
        bool generated;
    };
    std::vector<Column> present;
    Query info(file, "SELECT name, hidden FROM pragma_table_xinfo(?1)", "reading the schema");
    info.bind(1, table);
    while (info.next()) {
        std::string name(info.type(0) == SQLITE_TEXT ? info.text(0) : "");
        present.push_back({name, info.integer(1) != 0});
    }
    for (const char* column : want.columns) {
        const Column* found = nullptr;
        for (const Column& c : present)
            if (sameSqlName(c.name, column))
                found = &c;
        // A missing column is tested before found is used, so the pointer is not null below.
        if (found == nullptr)
            throw LoadError("table '" + table + "' has no column '" + column + "'");
        if (found->generated)
            throw LoadError("table '" + table + "': column '" + column +
                            "' is generated, which the format does not allow");
    }
}

} // namespace

void checkSchema(const SqliteFile& file) {
    for (const TableColumns& t : requiredTables)
        checkTable(file, t);
}

} // namespace OSTREL::detail

/*
 * Carries rows between three forms: fuzzer bytes, Record values and an SQLite file. decodeRecords
 * and writeDatabase lead from bytes to a database; readDatabase and encodeRecords lead back to
 * bytes in the layout decodeRecords takes. columnCount, insertSql and selectSql describe the same
 * four tables, so their columns must agree in number and order. Rows the schema refuses are
 * skipped, so a database may hold fewer rows than the records given.
 */
#include "fuzz_records.h"

#include <ostrel/format.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace ostrel_fuzz {

Value Value::fromInt(std::int64_t v) {
    Value out;
    out.type = Type::Integer;
    out.integer = v;
    return out;
}

Value Value::fromReal(double v) {
    Value out;
    out.type = Type::Real;
    out.real = v;
    return out;
}

Value Value::text(std::string s) {
    Value out;
    out.type = Type::Text;
    out.bytes = std::move(s);
    return out;
}

Value Value::blob(std::string s) {
    Value out;
    out.type = Type::Blob;
    out.bytes = std::move(s);
    return out;
}

std::size_t columnCount(Table table) {
    switch (table) {
    case Table::Meta:
        return 2;
    case Table::Object:
        return 5;
    case Table::Member:
        return 5;
    case Table::Mesh:
        return 3;
    }
    return 0;
}

namespace {

// Cursor over the fuzzer's bytes that never reads past their end. pos_ stays at or below size_,
// which keeps size_ - pos_ from wrapping round.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool done() const { return pos_ >= size_; }

    bool byte(std::uint8_t& out) {
        if (pos_ >= size_)
            return false;
        out = data_[pos_++];
        return true;
    }

    // Takes n bytes or none: on a short input the position stays where it was.
    bool fixed(void* out, std::size_t n) {
        if (size_ - pos_ < n)
            return false;
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }

    // A short input leaves the missing high bytes zero: if only 05 01 remain, le(4) gives 261.
    std::uint64_t le(std::size_t n) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n && pos_ < size_; ++i)
            v |= std::uint64_t(data_[pos_++]) << (8 * i);
        return v;
    }

    // Up to n bytes; fewer when the input ends first.
    std::string bytes(std::size_t n) {
        std::size_t take = std::min(n, size_ - pos_);
        std::string out(reinterpret_cast<const char*>(data_ + pos_), take);
        pos_ += take;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

bool readValue(Reader& in, Value& out) {
    std::uint8_t tag = 0;
    if (!in.byte(tag))
        return false;
    out = Value{};
    // The remainder makes a type of any tag byte: 7 gives the same type as 2.
    out.type = static_cast<Value::Type>(tag % 5);
    switch (out.type) {
    case Value::Type::Null:
        return true;
    case Value::Type::Integer: {
        std::uint64_t raw = 0;
        if (!in.fixed(&raw, 8))
            return false;
        std::memcpy(&out.integer, &raw, 8);
        return true;
    }
    case Value::Type::Real:
        return in.fixed(&out.real, 8);
    case Value::Type::Text:
    case Value::Type::Blob:
        // A length beyond the input is cut to what is left, so a text or blob never fails here,
        // and a claimed 4 GB allocates no more than the input holds.
        out.bytes = in.bytes(in.le(4));
        return true;
    }
    return false;
}

// Low byte first, as Reader::le reads it: 261 in four bytes is 05 01 00 00.
void putLe(std::string& out, std::uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void writeValue(std::string& out, const Value& v) {
    // The tag is the enumerator itself; the tag % 5 in readValue gives it back only while the
    // enumerators stay in 0..4.
    out.push_back(static_cast<char>(v.type));
    switch (v.type) {
    case Value::Type::Null:
        break;
    case Value::Type::Integer: {
        std::uint64_t raw = 0;
        std::memcpy(&raw, &v.integer, 8);
        putLe(out, raw, 8);
        break;
    }
    case Value::Type::Real: {
        char raw[8];
        std::memcpy(raw, &v.real, 8);
        out.append(raw, 8);
        break;
    }
    case Value::Type::Text:
    case Value::Type::Blob:
        putLe(out, v.bytes.size(), 4);
        out += v.bytes;
        break;
    }
}

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

const char* insertSql(Table table) {
    switch (table) {
    case Table::Meta:
        return "INSERT INTO meta(key, value) VALUES (?, ?)";
    case Table::Object:
        return "INSERT INTO object(id, name, kind, params, color) VALUES (?, ?, ?, ?, ?)";
    case Table::Member:
        return "INSERT INTO member(parent, seq, op, child, matrix) VALUES (?, ?, ?, ?, ?)";
    case Table::Mesh:
        return "INSERT INTO mesh(name, vertices, triangles) VALUES (?, ?, ?)";
    }
    return "";
}

// Objects come back by id, the other tables in whatever order SQLite scans them.
const char* selectSql(Table table) {
    switch (table) {
    case Table::Meta:
        return "SELECT key, value FROM meta";
    case Table::Object:
        return "SELECT id, name, kind, params, color FROM object ORDER BY id";
    case Table::Member:
        return "SELECT parent, seq, op, child, matrix FROM member";
    case Table::Mesh:
        return "SELECT name, vertices, triangles FROM mesh";
    }
    return "";
}

void bindValue(sqlite3_stmt* stmt, int index, const Value& v) {
    switch (v.type) {
    case Value::Type::Null:
        sqlite3_bind_null(stmt, index);
        break;
    case Value::Type::Integer:
        sqlite3_bind_int64(stmt, index, v.integer);
        break;
    case Value::Type::Real:
        // SQLite stores a NaN as NULL, so such a value does not come back as a real.
        sqlite3_bind_double(stmt, index, v.real);
        break;
    case Value::Type::Text:
        // The length is passed, so zero bytes inside the text are kept, and nothing here checks
        // that it is valid UTF-8. SQLITE_TRANSIENT makes SQLite take its own copy.
        sqlite3_bind_text64(stmt, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
        break;
    case Value::Type::Blob:
        sqlite3_bind_blob64(stmt, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
        break;
    }
}

Value columnValue(sqlite3_stmt* stmt, int index) {
    // The type must be asked first: the column calls below may convert the value, after which its
    // type is undefined.
    switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_INTEGER:
        return Value::fromInt(sqlite3_column_int64(stmt, index));
    case SQLITE_FLOAT:
        return Value::fromReal(sqlite3_column_double(stmt, index));
    case SQLITE_TEXT: {
        // The pointer is fetched before the byte count, the order SQLite asks for, so that the
        // count fits the form returned.
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
        return Value::text(std::string(p, sqlite3_column_bytes(stmt, index)));
    }
    case SQLITE_BLOB: {
        const char* p = static_cast<const char*>(sqlite3_column_blob(stmt, index));
        int n = sqlite3_column_bytes(stmt, index);
        // SQLite gives a null pointer for an empty blob, and a std::string must not be built from
        // one.
        return Value::blob(n > 0 ? std::string(p, n) : std::string());
    }
    default:
        return Value::null();
    }
}

} // namespace

std::vector<Record> decodeRecords(const std::uint8_t* data, std::size_t size) {
    std::vector<Record> records;
    Reader in(data, size);
    // Each round takes at least the tag byte, so the loop ends on any input.
    while (!in.done()) {
        std::uint8_t tag = 0;
        in.byte(tag);
        Record record;
        record.table = static_cast<Table>(tag % 4);
        record.values.resize(columnCount(record.table));
        bool complete = true;
        for (Value& v : record.values)
            complete = complete && readValue(in, v);
        // Only a record cut off by the end of the input gets here. It is dropped and the records
        // before it are kept: a Meta tag and one value with nothing after them yield no record.
        if (!complete)
            break;
        records.push_back(std::move(record));
    }
    return records;
}

std::string encodeRecords(const std::vector<Record>& records) {
    std::string out;
    for (const Record& r : records) {
        out.push_back(static_cast<char>(r.table));
        for (const Value& v : r.values)
            writeValue(out, v);
    }
    return out;
}

bool writeDatabase(const std::vector<Record>& records, const std::string& path,
                   std::string& error) {
    // An old journal left beside the new file could be taken by SQLite for an unfinished
    // transaction and rolled back into it.
    std::remove(path.c_str());
    std::remove((path + "-journal").c_str());
    try {
        // The schema from the format's writer; the rows as the input gives them, any value of
        // any storage class, for the reader to judge.
        OSTREL::format::Writer writer =
            OSTREL::format::Writer::create(path, path, OSTREL::format::Writer::Transaction::Each);
        sqlite3* db = writer.connection();
        // Skips the waits for the disk. It has to come before BEGIN, as SQLite does not change
        // this setting inside a transaction.
        sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const Record& r : records) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, insertSql(r.table), -1, &s, nullptr) != SQLITE_OK) {
                error = sqlite3_errmsg(db);
                return false;
            }
            // Owns the statement for one round, so it is finalised before COMMIT and before the
            // writer closes.
            StmtPtr stmt(s);
            for (std::size_t i = 0; i < r.values.size(); ++i)
                bindValue(stmt.get(), static_cast<int>(i) + 1, r.values[i]);
            sqlite3_step(stmt.get()); // a constraint failure just skips the row
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            error = "cannot write '" + path + "': " + sqlite3_errmsg(db);
            return false;
        }
        writer.close();
    } catch (const OSTREL::format::WriteError& e) {
        error = e.what();
        return false;
    }
    return true;
}

bool readDatabase(const std::string& path, std::vector<Record>& records, std::string& error) {
    sqlite3* raw = nullptr;
    // A failed open usually still gives a handle, which supplies the message and must be closed by
    // hand; DbPtr takes over only after success. Read-only mode makes a missing file an error
    // instead of creating it.
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = "cannot open '" + path + "': " + sqlite3_errmsg(raw);
        sqlite3_close_v2(raw);
        return false;
    }
    DbPtr db(raw);
    for (Table table : {Table::Meta, Table::Object, Table::Member, Table::Mesh}) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db.get(), selectSql(table), -1, &s, nullptr) != SQLITE_OK) {
            error = "'" + path + "': " + sqlite3_errmsg(db.get());
            return false;
        }
        StmtPtr stmt(s);
        int columns = static_cast<int>(columnCount(table));
        while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
            Record r;
            r.table = table;
            for (int c = 0; c < columns; ++c)
                r.values.push_back(columnValue(stmt.get(), c));
            // Rows are added to what records already holds, table by table in the order above, and
            // stay there if a later table fails.
            records.push_back(std::move(r));
        }
    }
    return true;
}

} // namespace ostrel_fuzz

// The row-level input of the database fuzzers: a byte string decoded into rows of the .g tables,
// each value with its own SQLite storage class, and written into a fresh database of the current
// schema. The encoding is the other way round, so that real databases become seed inputs.
//
// Input layout: a sequence of records. A record is a table byte (value % 4: meta, object,
// member, mesh) followed by that table's values in column order. A value is a type byte
// (value % 5: NULL, INTEGER, REAL, TEXT, BLOB); INTEGER and REAL are followed by 8 bytes little
// endian, TEXT and BLOB by a 4-byte little-endian length and that many bytes (cut short at the
// end of the input). A record cut short by the end of the input is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel_fuzz {

struct Value {
    enum class Type : std::uint8_t { Null, Integer, Real, Text, Blob };
    Type type = Type::Null;
    std::int64_t integer = 0;
    double real = 0.0;
    std::string bytes; // Text and Blob

    static Value null() { return Value{}; }
    static Value fromInt(std::int64_t v);
    static Value fromReal(double v);
    static Value text(std::string s);
    static Value blob(std::string s);
};

enum class Table : std::uint8_t { Meta, Object, Member, Mesh };

struct Record {
    Table table = Table::Meta;
    std::vector<Value> values; // meta: key, value; object: id, name, kind, params, color;
                               // member: parent, seq, op, child, matrix;
                               // mesh: name, vertices, triangles
};

// Number of values a record of the table carries.
std::size_t columnCount(Table table);

std::vector<Record> decodeRecords(const std::uint8_t* data, std::size_t size);
std::string encodeRecords(const std::vector<Record>& records);

// Creates a new database at path with the format's writer, inserts the records as they are (a
// row that breaks a constraint of the schema is skipped) and closes it. Answers false with
// a reason in error when SQLite or the file write fails.
bool writeDatabase(const std::vector<Record>& records, const std::string& path, std::string& error);

// Reads every row of the four tables of an existing .g file. False with a reason when the file
// cannot be read.
bool readDatabase(const std::string& path, std::vector<Record>& records, std::string& error);

} // namespace ostrel_fuzz

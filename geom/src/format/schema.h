// The identity and tables of the .g file format, schema version 1, shared by the loader, the
// writer in ostrel-g and the tests.
#pragma once

#include <cstdint>

namespace OSTREL::detail::schema {

constexpr std::int32_t applicationId = 0x4F535447; // PRAGMA application_id
constexpr std::int32_t version = 1;                // PRAGMA user_version

// Creates the tables of a new file (without the identity pragmas).
constexpr const char* createTables = R"sql(
CREATE TABLE meta (
    key   TEXT PRIMARY KEY,
    value
);
CREATE TABLE object (
    id     INTEGER PRIMARY KEY,
    name   TEXT NOT NULL UNIQUE,
    kind   TEXT NOT NULL,
    params TEXT,
    color  TEXT
);
CREATE TABLE member (
    parent TEXT NOT NULL,
    seq    INTEGER NOT NULL,
    op     TEXT NOT NULL,
    child  TEXT NOT NULL,
    matrix TEXT,
    UNIQUE (parent, seq)
);
CREATE TABLE mesh (
    name      TEXT PRIMARY KEY,
    vertices  BLOB NOT NULL,
    triangles BLOB NOT NULL
);
)sql";

// Sets the identity of a new file; run after createTables.
constexpr const char* setIdentity = "PRAGMA application_id = 1330861127; PRAGMA user_version = 1;";

} // namespace OSTREL::detail::schema

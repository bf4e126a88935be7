// The writer of .g files: the schema of version 1 and its rows, each checked by the reader's
// own decoding of the text or blob that is about to be stored.
#include <ostrel/format.h>

#include "load_mesh.h"
#include "load_params.h"
#include "load_text.h"
#include "loader.h"
#include "sqlite_path.h"

#include <ostrel/bad_alloc.h>

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

namespace OSTREL::format {

namespace {

using detail::LoadError;

// The UNIQUE and PRIMARY KEY constraints are what run() turns into "taken" refusals, so dropping
// one would let duplicates in unnoticed. The tables and columns match those in schema.h and have
// to stay in step with it. No foreign key ties a member to its objects, so rows may be added in
// either order.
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

std::string identityPragmas() {
    return "PRAGMA application_id = " + std::to_string(applicationId) +
           "; PRAGMA user_version = " + std::to_string(schemaVersion) + ";";
}

// The op's text in the file, as the reader names it.
const char* opText(Op op) {
    // Union leaves the switch for the final return, which also gives the function a result for a
    // value outside the enumerators.
    switch (op) {
    case Op::Intersect:
        return detail::opName(detail::CsgOp::Intersect);
    case Op::Subtract:
        return detail::opName(detail::CsgOp::Subtract);
    case Op::Union:
        break;
    }
    return detail::opName(detail::CsgOp::Union);
}

// A params or matrix text, built from numbers that are checked to be finite first (the JSON
// text has no form for the others).
class JsonText {
public:
    // The field pointer is kept, not copied, so it must outlive the object; the callers here pass
    // string literals.
    explicit JsonText(std::string subject, const char* field)
        : subject_(std::move(subject)), field_(field) {}

    void key(const char* name) {
        // Relies on the opening brace having been written first: with "{" alone the size is 1 and
        // the key gets no comma, and any longer text already holds a key, so a comma goes in
        // front.
        text_ += text_.size() > 1 ? ", \"" : "\"";
        text_ += name;
        text_ += "\": ";
    }
    void number(double v) {
        // The public methods that build such a text catch this LoadError and turn it into a
        // refused row.
        if (!std::isfinite(v))
            throw LoadError(subject_ + ": " + field_ +
                            " holds a number that is not a finite double");
        // The printed form reads back as the same double, so the stored text loses no precision.
        text_ += detail::formatNumber(v);
    }
    void point(const Point& p) {
        text_ += '[';
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (i > 0)
                text_ += ", ";
            number(p[i]);
        }
        text_ += ']';
    }
    void field(const char* name, double v) {
        key(name);
        number(v);
    }
    void field(const char* name, const Point& p) {
        key(name);
        point(p);
    }
    void raw(char c) { text_ += c; }
    const std::string& text() const { return text_; }

private:
    std::string subject_;
    const char* field_;
    std::string text_;
};

// The kinds in the order of the Primitive variant's alternatives.
constexpr detail::Kind primitiveKinds[] = {
    detail::Kind::Sphere, detail::Kind::Ellipsoid, detail::Kind::Box,      detail::Kind::Cylinder,
    detail::Kind::Cone,   detail::Kind::Torus,     detail::Kind::Halfspace};
// This checks the number of kinds but not their order: swapping two alternatives of Primitive
// without swapping them above would still compile and pair a shape with the wrong kind.
static_assert(std::size(primitiveKinds) == std::variant_size_v<Primitive>);

// Visitor that writes the keys of one shape between the braces its caller adds. The key names must
// be those decodeParams reads, because addPrimitive passes the text straight to it. It holds a
// reference, so the JsonText has to outlive the visit.
struct ParamsOf {
    JsonText& json;
    void operator()(const Sphere& s) const {
        json.field("center", s.center);
        json.field("radius", s.radius);
    }
    void operator()(const Ellipsoid& e) const {
        json.field("center", e.center);
        json.field("radii", e.radii);
    }
    void operator()(const Box& b) const {
        json.field("min", b.min);
        json.field("max", b.max);
    }
    void operator()(const Cylinder& c) const {
        json.field("base", c.base);
        json.field("axis", c.axis);
        json.field("radius", c.radius);
    }
    void operator()(const Cone& c) const {
        json.field("base", c.base);
        json.field("axis", c.axis);
        json.field("radius1", c.radius1);
        json.field("radius2", c.radius2);
    }
    void operator()(const Torus& t) const {
        json.field("center", t.center);
        json.field("axis", t.axis);
        json.field("major", t.major);
        json.field("minor", t.minor);
    }
    void operator()(const Halfspace& h) const {
        json.field("normal", h.normal);
        json.field("offset", h.offset);
    }
};

// Looks at the byte of the value 1 that lies at the lowest address: it is 1 on a little-endian
// host and 0 on a big-endian one.
bool hostIsLittleEndian() {
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// The blob of count values of type T, little-endian. On a little-endian host the values are the
// blob as they are, and nothing is copied.
template <typename T>
std::string_view littleEndianBlob(const T* values, std::size_t count, std::string& buffer) {
    // Returns before values is touched, so a null pointer is fine for a count of 0.
    if (count == 0)
        return {};
    // The view points into the caller's own array here and into buffer further down; both must
    // stay alive and unchanged until the insert has run.
    if (hostIsLittleEndian())
        return {reinterpret_cast<const char*>(values), count * sizeof(T)};
    // Reverses the bytes of each value: a 32-bit 1 held as 00 00 00 01 is stored as 01 00 00 00.
    buffer.resize(count * sizeof(T));
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &values[i], sizeof(T));
        for (std::size_t b = 0; b < sizeof(T); ++b)
            buffer[i * sizeof(T) + b] = static_cast<char>(bytes[sizeof(T) - 1 - b]);
    }
    return buffer;
}

// Owns one prepared statement. Copying is off because two owners would finalize the same pointer.
// Finalizing null does nothing in SQLite, so a statement that was never prepared needs no special
// case.
class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }

    sqlite3_stmt* get() const { return stmt_; }
    sqlite3_stmt** out() { return &stmt_; }
    // Clearing the pointer keeps the destructor from finalizing it a second time.
    void finalize() {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

std::string reasonOf(const std::string& doing, const std::string& cause) {
    return doing.empty() ? cause : doing + ": " + cause;
}

} // namespace

// The message carries the file and the whole reason, while reason_ and cause_ keep the parts
// without the file name. Passing npos keeps a long file name uncut. The refusedRow flag separates
// a row the reader would reject from a failure of SQLite or a misuse of the writer.
WriteError::WriteError(const std::string& file, const std::string& doing, const std::string& cause,
                       bool refusedRow)
    : std::runtime_error("'" + detail::escaped(file, std::string::npos) +
                         "': " + reasonOf(doing, cause)),
      reason_(reasonOf(doing, cause)), cause_(cause), refusedRow_(refusedRow) {}

// The state behind a Writer: the connection, the name it was opened under and the cached
// statements. The helpers check a row, fetch its statement through prepared(), bind the values and
// step it with run(); failures leave as exceptions through refuse(), fail() or outOfMemory().
struct Writer::Impl {
    // May hold the open directory that the name given to SQLite refers to, so it must outlive db.
    // The destructor body closes db before the members are destroyed, which keeps that order.
    std::unique_ptr<detail::SqlitePath> path;
    sqlite3* db = nullptr;
    std::string shown;
    // One means that an open transaction still waits for commit(); Each means that a row is
    // committed by its own statement.
    Transaction transaction = Transaction::One;

    // Prepared on first use and then reused, which saves parsing the SQL again for each of many
    // rows.
    Statement meta, object, mesh, memberRow, lastSeq;

    // The statements go first: sqlite3_close_v2 keeps a connection alive while a statement on it
    // remains, and the members' own destructors run only after this body.
    ~Impl() {
        finalizeAll();
        if (db != nullptr)
            sqlite3_close_v2(db); // an open transaction is rolled back
    }

    void finalizeAll() {
        for (Statement* s : {&meta, &object, &mesh, &memberRow, &lastSeq})
            s->finalize();
    }

    [[noreturn]] void outOfMemory() const {
        throw OSTREL::bad_alloc("writing '" + detail::escaped(shown, std::string::npos) + "'");
    }

    // A row the reader would refuse, with the reader's reason.
    [[noreturn]] void refuse(const std::string& reason) const {
        throw WriteError(shown, "", reason, true);
    }
    // A failure of SQLite's (or of the writer's use), while doing something.
    [[noreturn]] void fail(const std::string& doing, const std::string& cause) const {
        throw WriteError(shown, doing, cause, false);
    }

    std::string sqliteReason() const {
        return db != nullptr ? sqlite3_errmsg(db) : "the file is closed";
    }

    // An empty shownName means the path itself is used in the messages.
    void open(const std::string& file, int flags, const std::string& shownName) {
        shown = shownName.empty() ? file : shownName;
        path = std::make_unique<detail::SqlitePath>(file);
        int rc = sqlite3_open_v2(path->name(), &db, flags, path->vfs());
        if (rc != SQLITE_OK) {
            // SQLite can hand back a handle even when opening fails. The message belongs to that
            // handle, so it is copied before the close, and db is set to null so that the
            // destructor does not close it again.
            std::string why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            sqlite3_close(db);
            db = nullptr;
            if (rc == SQLITE_NOMEM)
                outOfMemory();
            fail("cannot open for writing", why);
        }
        // Without extended codes a duplicate would come back as plain SQLITE_CONSTRAINT, and run()
        // could not tell a taken key from other failures.
        sqlite3_extended_result_codes(db, 1);
    }

    void exec(const char* sql, const char* doing) {
        char* message = nullptr;
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            // The message is allocated by SQLite, so it is copied and freed before anything is
            // thrown.
            std::string why = message != nullptr ? message : sqlite3_errstr(rc);
            sqlite3_free(message);
            if (rc == SQLITE_NOMEM)
                outOfMemory();
            fail(doing, why);
        }
    }

    // A new file holds no table, index, view or trigger yet (SQLite's own schema is empty).
    void checkEmpty() {
        // Runs inside the transaction create() has begun, so the state read here still holds when
        // the tables are made. The local statement is finalized on return and is no longer pending
        // at the commit.
        Statement count;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, count.out(),
                               nullptr) != SQLITE_OK ||
            sqlite3_step(count.get()) != SQLITE_ROW)
            fail("creating the tables", sqliteReason());
        if (sqlite3_column_int64(count.get(), 0) != 0)
            fail("creating the tables", "the file already holds a database");
    }

    sqlite3_stmt* prepared(Statement& s, const char* sql) {
        if (db == nullptr)
            fail("", "the writer is closed");
        if (s.get() == nullptr && sqlite3_prepare_v2(db, sql, -1, s.out(), nullptr) != SQLITE_OK)
            fail("preparing a statement", sqliteReason());
        // Resetting a statement keeps its old bindings, so they are cleared separately.
        // insertObject leaves params unbound for a group and relies on this: otherwise a group
        // added after a sphere would be stored with the sphere's params.
        sqlite3_reset(s.get());
        sqlite3_clear_bindings(s.get());
        return s.get();
    }

    void bindText(sqlite3_stmt* st, int index, std::string_view text) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the text may be a temporary.
        if (sqlite3_bind_text64(st, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                SQLITE_UTF8) != SQLITE_OK)
            fail("binding a value", sqliteReason());
    }
    void bindColor(sqlite3_stmt* st, int index, const Color& color) {
        if (color)
            bindText(st, index, *color);
        else
            sqlite3_bind_null(st, index);
    }
    // SQLITE_STATIC means the bytes are not copied, which spares a second copy of a large mesh;
    // the caller must keep them alive until run() has stepped the statement. A null pointer would
    // bind NULL, which the NOT NULL columns of mesh reject.
    void bindBlob(sqlite3_stmt* st, int index, std::string_view bytes) {
        // A zero-length blob, not NULL, when there are no bytes.
        if (sqlite3_bind_blob64(st, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                                SQLITE_STATIC) != SQLITE_OK)
            fail("binding a value", sqliteReason());
    }

    // Runs st; subject() names the row in the reason when a key it must not repeat is taken.
    template <typename Subject>
    void run(sqlite3_stmt* st, const Subject& subject, const char* taken) {
        int rc = sqlite3_step(st);
        // Reset before the result is judged, so the statement is left idle on the throwing paths
        // as well.
        sqlite3_reset(st);
        if (rc == SQLITE_DONE)
            return;
        if (rc == SQLITE_NOMEM)
            outOfMemory();
        // Only a repeated key counts as a refused row; other constraint failures are reported as
        // SQLite's own.
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
            refuse(subject() + ": " + taken);
        fail("", sqliteReason());
    }

    void checkName(const std::string& name) const {
        // nameFault returns the end of a sentence, giving for example "object '': name is empty".
        if (const char* why = detail::nameFault(name))
            refuse("object " + detail::quote(name) + ": name " + why);
    }
    void checkColor(const std::string& subject, const Color& color) const {
        // The decoded bytes are dropped; parseColor is called only for its verdict, and the colour
        // is stored as the text given.
        std::uint8_t rgb[3];
        if (color && !detail::parseColor(*color, rgb))
            refuse(subject + ": color must be #rrggbb or null, got " + detail::quote(*color));
    }

    void insertObject(const std::string& name, const char* kind, const char* params,
                      const Color& color) {
        sqlite3_stmt* st = prepared(
            object, "INSERT INTO object (name, kind, params, color) VALUES (?1, ?2, ?3, ?4)");
        bindText(st, 1, name);
        bindText(st, 2, kind);
        // With params null, parameter 3 stays unbound and the column becomes NULL.
        if (params != nullptr)
            bindText(st, 3, params);
        bindColor(st, 4, color);
        run(
            st, [&] { return "object " + detail::quote(name); }, "the name is taken");
    }

    void metaValue(const char* key, const std::string& value) {
        std::string subject = std::string("meta '") + key + "'";
        // The size comes first, so an oversized value is refused without being scanned.
        if (value.size() > limits::maxTextBytes)
            refuse(subject + ": value is " + std::to_string(value.size()) +
                   " bytes, more than the limit of " + std::to_string(limits::maxTextBytes));
        if (!detail::isValidUtf8(value))
            refuse(subject + ": value is not valid UTF-8");
        // NUL is valid UTF-8 and passes the test above, so it needs its own.
        if (value.find('\0') != std::string::npos)
            refuse(subject + ": value contains a NUL character");
        // OR REPLACE lets a second title or unit text overwrite the first instead of failing on
        // the key.
        sqlite3_stmt* st =
            prepared(meta, "INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2)");
        bindText(st, 1, key);
        bindText(st, 2, value);
        run(
            st, [&] { return subject; }, "the key is taken");
    }

    // The seq after parent's last member, 1 for its first.
    std::int64_t nextSeq(const std::string& parent) {
        // MAX over no rows is NULL, which IFNULL turns into 0, so the first member gets 1. Gaps
        // are not filled: after seqs 1, 2 and 7 the next is 8.
        sqlite3_stmt* st =
            prepared(lastSeq, "SELECT IFNULL(MAX(seq), 0) + 1 FROM member WHERE parent = ?1");
        bindText(st, 1, parent);
        int rc = sqlite3_step(st);
        if (rc != SQLITE_ROW) {
            if (rc == SQLITE_NOMEM)
                outOfMemory();
            fail("reading the members", sqliteReason());
        }
        // Read before the reset, which drops the current row.
        std::int64_t seq = sqlite3_column_int64(st, 0);
        sqlite3_reset(st);
        return seq;
    }

    void member(const std::string& parent, std::int64_t seq, Op op, const std::string& child,
                const std::optional<Matrix>& matrix) {
        // Named only when a reason needs it: a group may get millions of members.
        auto subject = [&] {
            return "member " + detail::quote(parent) + " seq " + std::to_string(seq);
        };
        std::string matrixText;
        if (matrix) {
            const std::string where = subject();
            JsonText json(where, "matrix");
            json.raw('[');
            for (std::size_t i = 0; i < matrix->size(); ++i) {
                if (i > 0)
                    json.raw(',');
                json.number((*matrix)[i]);
            }
            json.raw(']');
            // Called for its exceptions alone: the decoded matrix is thrown away, and the text
            // built above is what gets stored, unlike in addPrimitive, which stores the decoder's
            // text.
            detail::decodeMatrix(detail::parseFileJson(json.text(), where, "matrix"), where);
            matrixText = json.text();
        }
        sqlite3_stmt* st = prepared(memberRow, "INSERT INTO member (parent, seq, op, child, "
                                               "matrix) VALUES (?1, ?2, ?3, ?4, ?5)");
        bindText(st, 1, parent);
        sqlite3_bind_int64(st, 2, seq);
        bindText(st, 3, opText(op));
        bindText(st, 4, child);
        // Without a matrix the parameter stays unbound, so the row holds NULL.
        if (matrix)
            bindText(st, 5, matrixText);
        run(st, subject, "the seq is taken");
    }
};

Writer::Writer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defaulted here because Impl is a complete type at this point. A
// Writer that was moved from has no Impl, so it may only be destroyed or assigned to.
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;
Writer::~Writer() = default;

// The order matters: SQLite cannot change the journal mode inside a transaction, so that comes
// before BEGIN, and the file must prove empty before the tables are made. Because tables and
// identity share one transaction, a failure part way leaves neither behind.
Writer Writer::create(const std::string& path, const std::string& shownName,
                      Transaction transaction) {
    auto impl = std::make_unique<Impl>();
    impl->transaction = transaction;
    impl->open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, shownName);
    impl->exec("PRAGMA journal_mode = DELETE", "setting the journal mode");
    impl->exec("BEGIN", "starting the transaction");
    impl->checkEmpty();
    impl->exec(createTables, "creating the tables");
    impl->exec(identityPragmas().c_str(), "setting the identity");
    // With Each, the empty but complete file is committed now and later rows commit one by one.
    // With One, everything stays pending until commit().
    if (transaction == Transaction::Each)
        impl->exec("COMMIT", "committing");
    return Writer(std::move(impl));
}

// Without the CREATE flag a missing file is an error rather than a new database. The transaction
// mode keeps its default, One, so changes are rolled back unless commit() is called.
Writer Writer::open(const std::string& path, const std::string& shownName) {
    auto impl = std::make_unique<Impl>();
    impl->open(path, SQLITE_OPEN_READWRITE, shownName);
    // The file brings its own schema, so triggers and views are switched off before the first
    // statement runs; create() needs no such step for a schema it has found empty.
    if (!hardenConnection(impl->db))
        impl->fail("opening the file", "SQLite refused the safe settings");
    impl->exec("PRAGMA journal_mode = DELETE", "setting the journal mode");
    impl->exec("BEGIN", "starting the transaction");
    return Writer(std::move(impl));
}

void Writer::setTitle(const std::string& title) {
    impl_->metaValue("title", title);
}

void Writer::setUnits(const std::string& units) {
    impl_->metaValue("units", units);
}

// Writes the shape as JSON, decodes that with the reader's functions and stores the text the
// decoder leaves in decoded.params.
void Writer::addPrimitive(const std::string& name, const Primitive& shape, const Color& color) {
    impl_->checkName(name);
    std::string subject = "object " + detail::quote(name);
    // The reader's own decoding of the text about to be stored checks the values and gives
    // the canonical text.
    try {
        JsonText json(subject, "params");
        json.raw('{');
        std::visit(ParamsOf{json}, shape);
        json.raw('}');
        detail::Object decoded;
        decoded.name = name;
        // The shape's kind has to be set before decoding, as the params text does not name it. The
        // variant's index picks it: index 3 gives Kind::Cylinder.
        decoded.shape = detail::emptyShape(primitiveKinds[shape.index()]);
        const char* kind = detail::kindName(decoded.kind());
        detail::decodeParams(decoded, detail::parseFileJson(json.text(), subject, "params"));
        impl_->checkColor(subject, color);
        impl_->insertObject(name, kind, decoded.params.c_str(), color);
    } catch (const LoadError& e) {
        // The text already names the object, so it is passed on unchanged. A WriteError thrown
        // inside the block is not a LoadError and goes past this handler.
        impl_->refuse(e.what());
    }
}

void Writer::addGroup(const std::string& name, const Color& color) {
    impl_->checkName(name);
    impl_->checkColor("object " + detail::quote(name), color);
    // A group stores NULL params, whereas a mesh stores an empty JSON object.
    impl_->insertObject(name, "group", nullptr, color);
}

// Adds two rows under one name, first in object and then in mesh. The shape is checked before
// either insert, so data that checkMesh refuses leaves no row. The arrays must hold 3 *
// vertexCount doubles and 3 * triangleCount indices.
void Writer::addMesh(const std::string& name, const double* xyz, std::size_t vertexCount,
                     const std::uint32_t* indices, std::size_t triangleCount, const Color& color) {
    impl_->checkName(name);
    impl_->checkColor("object " + detail::quote(name), color);
    // checkMesh names a count past the limits; one whose blob size would overflow is refused
    // here in the same words.
    if (vertexCount > SIZE_MAX / 24)
        impl_->refuse("mesh " + detail::quote(name) + ": " + std::to_string(vertexCount) +
                      " vertices, more than the limit of " +
                      std::to_string(limits::maxMeshVertices));
    // A triangle takes 12 bytes, three 4-byte indices, and a vertex 24, three 8-byte doubles. Past
    // these quotients the sizes computed below would wrap round to small numbers and pass for a
    // small mesh.
    if (triangleCount > SIZE_MAX / 12)
        impl_->refuse("mesh " + detail::quote(name) + ": " + std::to_string(triangleCount) +
                      " triangles, more than the limit of " +
                      std::to_string(limits::maxMeshTriangles));
    // Declared at this level because the blobs are bound without a copy and may point into these
    // buffers until run() returns.
    std::string vertexBuffer, triangleBuffer;
    std::string_view vertices = littleEndianBlob(xyz, 3 * vertexCount, vertexBuffer);
    std::string_view triangles = littleEndianBlob(indices, 3 * triangleCount, triangleBuffer);
    try {
        detail::checkMesh(name, vertices, triangles);
    } catch (const LoadError& e) {
        impl_->refuse(e.what());
    }
    impl_->insertObject(name, "mesh", "{}", color);
    sqlite3_stmt* st = impl_->prepared(
        impl_->mesh, "INSERT INTO mesh (name, vertices, triangles) VALUES (?1, ?2, ?3)");
    impl_->bindText(st, 1, name);
    impl_->bindBlob(st, 2, vertices);
    impl_->bindBlob(st, 3, triangles);
    impl_->run(
        st, [&] { return "mesh " + detail::quote(name); }, "the name has its data already");
}

void Writer::addMember(const std::string& parent, Op op, const std::string& child,
                       const std::optional<Matrix>& parentFromChild) {
    try {
        // The seq is looked up anew for each call, so it also follows members added with an
        // explicit seq: after 10 comes 11.
        impl_->member(parent, impl_->nextSeq(parent), op, child, parentFromChild);
    } catch (const LoadError& e) {
        impl_->refuse(e.what());
    }
}

void Writer::addMember(const std::string& parent, std::int64_t seq, Op op, const std::string& child,
                       const std::optional<Matrix>& parentFromChild) {
    try {
        // The seq is taken as given, so gaps are allowed, and one the parent already uses is
        // refused by the UNIQUE constraint.
        impl_->member(parent, seq, op, child, parentFromChild);
    } catch (const LoadError& e) {
        impl_->refuse(e.what());
    }
}

void Writer::commit() {
    // Does nothing after close(), after an earlier commit() or in a file created with Each.
    if (impl_->transaction == Transaction::One && impl_->db != nullptr) {
        impl_->exec("COMMIT", "committing");
        // Set only once COMMIT has succeeded: if it throws, the mode is still One and commit() can
        // be called again. Rows added afterwards commit by themselves.
        impl_->transaction = Transaction::Each;
    }
}

void Writer::close() {
    // A second close() returns here. Closing does not commit: rows still pending in the
    // transaction are rolled back.
    if (impl_->db == nullptr)
        return;
    // sqlite3_close refuses a connection that still has statements, so the cached ones go first.
    impl_->finalizeAll();
    // db becomes null before anything can throw, so the destructor will not close the connection a
    // second time. If the plain close fails, the message is copied while the handle is still
    // valid, and close_v2 then releases it.
    sqlite3* db = std::exchange(impl_->db, nullptr);
    if (sqlite3_close(db) != SQLITE_OK) {
        std::string why = sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        impl_->fail("cannot finish the file", why);
    }
}

// Null after close(). The Writer still owns the connection, so the caller must not close it.
sqlite3* Writer::connection() const {
    return impl_->db;
}

} // namespace OSTREL::format

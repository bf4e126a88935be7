// The .g file format: its identity, its limits and the writer of its files.
//
// A .g file is an SQLite database with the tables meta, object, member and mesh. Files are
// read by ConstDatabase::LoadFile; they are written by Writer, which creates the tables and
// the identity of a new file and adds rows with the checks the reader applies to each of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

struct sqlite3;

namespace OSTREL::format {

// The identity of a file of schema version 1: PRAGMA application_id and PRAGMA user_version.
constexpr std::int32_t applicationId = 0x4F535447;
constexpr std::int32_t schemaVersion = 1;

// The limits of the format, checked when a file is loaded (and, row by row, when written).
namespace limits {
constexpr std::uint32_t maxDepth = 1000;                 // nesting of groups
constexpr std::uint64_t maxMembersPerGroup = 10'000'000; // member rows of one group
constexpr std::uint64_t maxLeavesPerObject = 10'000'000; // leaves, shared members expanded
constexpr std::uint64_t maxMeshVertices = 40'000'000;    // per mesh
constexpr std::uint64_t maxMeshTriangles = 80'000'000;   // per mesh
constexpr std::size_t maxTextBytes = 64 * 1024;          // title, params and matrix texts
constexpr std::size_t maxNameBytes = 1024;               // object names, UTF-8
} // namespace limits

using Point = std::array<double, 3>;

// The primitives, in the terms of their params (vectors in the file's units).
struct Sphere {
    Point center;
    double radius;
};
struct Ellipsoid {
    Point center, radii;
};
struct Box {
    Point min, max;
};
struct Cylinder {
    Point base, axis; // axis from the base centre to the top centre
    double radius;
};
struct Cone {
    Point base, axis;
    double radius1, radius2; // radius1 at the base
};
struct Torus {
    Point center, axis;
    double major, minor;
};
struct Halfspace {
    Point normal; // inside is normal . p <= offset
    double offset;
};
using Primitive = std::variant<Sphere, Ellipsoid, Box, Cylinder, Cone, Torus, Halfspace>;

enum class Op { Union, Intersect, Subtract };

// Row-major 4 x 4 placing a child in its parent's frame; the last row is 0 0 0 1.
using Matrix = std::array<double, 16>;

// Colour text "#rrggbb" (either case), or none.
using Color = std::optional<std::string>;

// A row was refused, or SQLite failed. what() names the file (the shown name given to the
// writer), then the reason: "'out.g': object 'hub': cylinder radius must be > 0, got -2".
// reason() is the part after the file's name: for a failure of SQLite's, what was being done
// and SQLite's message ("committing: disk I/O error"); cause() is that message alone. A
// refused row's reason is the reader's reason for refusing it.
class WriteError : public std::runtime_error {
public:
    WriteError(const std::string& file, const std::string& doing, const std::string& cause,
               bool refusedRow);
    const std::string& reason() const { return reason_; }
    const std::string& cause() const { return cause_; }
    bool refusedRow() const { return refusedRow_; }

private:
    std::string reason_, cause_;
    bool refusedRow_;
};

// Writes a .g file in rollback-journal mode, everything in one transaction that commit() ends:
// a file whose writer is destroyed without commit() keeps none of the rows it was given.
//
// Each row is checked as the reader checks it (names, kinds, params, colours, ops, matrices,
// mesh blobs and limits) and refused with a WriteError before it is written. What depends on
// other rows (that a member's parent is a group and its child exists, cycles, a mesh object
// without its data) is for the reader, which tools run on what they wrote before they keep it.
//
// Every call throws WriteError with the reason, or OSTREL::bad_alloc (a std::bad_alloc) when
// memory runs out.
class Writer {
public:
    enum class Transaction {
        One,  // all rows in one transaction, ended by commit()
        Each, // no transaction of the writer's own: each row is kept as it is written, or
              // joins a transaction begun on connection()
    };

    // Creates a new file at path (an existing empty file is taken as new, one that holds a
    // database is refused): its tables and identity. shownName names the file in messages
    // (default: path).
    static Writer create(const std::string& path, const std::string& shownName = {},
                         Transaction transaction = Transaction::One);
    // Opens an existing file to add rows to it. SQLite is told to run nothing its schema may
    // hold (triggers, views, extensions, attached files).
    static Writer open(const std::string& path, const std::string& shownName = {});

    // A writer that was moved from may only be destroyed or assigned to.
    Writer(Writer&&) noexcept;
    Writer& operator=(Writer&&) noexcept;
    ~Writer();

    // meta rows; a key written twice keeps the last value.
    void setTitle(const std::string& title);
    void setUnits(const std::string& units);

    // An object after every object of the file (its id one past the largest).
    void addPrimitive(const std::string& name, const Primitive& shape, const Color& color = {});
    void addGroup(const std::string& name, const Color& color = {});
    // A mesh object and its data: vertexCount points x, y, z and triangleCount triples of
    // vertex indices, counter-clockwise seen from outside.
    void addMesh(const std::string& name, const double* xyz, std::size_t vertexCount,
                 const std::uint32_t* indices, std::size_t triangleCount, const Color& color = {});

    // A member of parent after its last one (seq one past the largest, 1 for the first).
    void addMember(const std::string& parent, Op op, const std::string& child,
                   const std::optional<Matrix>& parentFromChild = {});
    // A member at the given position in parent's member list.
    void addMember(const std::string& parent, std::int64_t seq, Op op, const std::string& child,
                   const std::optional<Matrix>& parentFromChild = {});

    // Ends the writer's transaction (Transaction::One): its rows are in the file. Rows added
    // after it are kept as each is written.
    void commit();
    // Closes the file; a failure to finish it is reported. Implied by the destructor, which
    // reports nothing.
    void close();

    // The connection, for a tool that adds rows with its own SQL in the writer's transaction
    // (those rows are checked by the reader only). Valid until close().
    sqlite3* connection() const;

private:
    struct Impl;
    explicit Writer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace OSTREL::format

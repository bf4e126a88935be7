// A small .g writer over the SQLite C API, using the format's own table definitions.
#include "g_writer.h"

#include "csg_scenes.h"
#include "schema.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ostrel_bench {

namespace {

class Writer {
public:
    explicit Writer(const std::string& path) : path_(path) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close_v2(db_);
            throw std::runtime_error("cannot create '" + path + "': " + why);
        }
        exec(OSTREL::detail::schema::createTables);
        exec(OSTREL::detail::schema::setIdentity);
        exec("BEGIN");
    }
    ~Writer() { sqlite3_close_v2(db_); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void commit() { exec("COMMIT"); }

    void object(const std::string& name, const char* kind, const std::string& params) {
        Statement st(*this, "INSERT INTO object (name, kind, params) VALUES (?1, ?2, ?3)");
        st.text(1, name);
        st.text(2, kind);
        st.text(3, params);
        st.run();
    }

    void member(const std::string& parent, int seq, const char* op, const std::string& child) {
        Statement st(*this, "INSERT INTO member (parent, seq, op, child) VALUES (?1, ?2, ?3, ?4)");
        st.text(1, parent);
        sqlite3_bind_int(st.get(), 2, seq);
        st.text(3, op);
        st.text(4, child);
        st.run();
    }

    // Members seq, seq + 1, ... of parent, one per (op, child) pair, through one statement.
    void members(const std::string& parent, int seq,
                 const std::vector<std::pair<const char*, std::string>>& opChild) {
        Statement st(*this, "INSERT INTO member (parent, seq, op, child) VALUES (?1, ?2, ?3, ?4)");
        for (const auto& [op, child] : opChild) {
            st.text(1, parent);
            sqlite3_bind_int(st.get(), 2, seq++);
            st.text(3, op);
            st.text(4, child);
            st.run();
            sqlite3_reset(st.get());
        }
    }

    // The format's blobs are little-endian, as the machines these benchmarks run on.
    void mesh(const std::string& name, const Mesh& mesh) {
        Statement st(*this, "INSERT INTO mesh (name, vertices, triangles) VALUES (?1, ?2, ?3)");
        st.text(1, name);
        sqlite3_bind_blob64(st.get(), 2, mesh.xyz.data(), mesh.xyz.size() * sizeof(double),
                            SQLITE_STATIC);
        sqlite3_bind_blob64(st.get(), 3, mesh.indices.data(),
                            mesh.indices.size() * sizeof(std::uint32_t), SQLITE_STATIC);
        st.run();
    }

private:
    class Statement {
    public:
        Statement(Writer& w, const char* sql) : w_(w) {
            if (sqlite3_prepare_v2(w.db_, sql, -1, &st_, nullptr) != SQLITE_OK)
                w.fail(sql);
        }
        ~Statement() { sqlite3_finalize(st_); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        sqlite3_stmt* get() { return st_; }
        void text(int index, const std::string& value) {
            sqlite3_bind_text(st_, index, value.c_str(), int(value.size()), SQLITE_TRANSIENT);
        }
        void run() {
            if (sqlite3_step(st_) != SQLITE_DONE)
                w_.fail(sqlite3_sql(st_));
        }

    private:
        Writer& w_;
        sqlite3_stmt* st_ = nullptr;
    };

    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }
    [[noreturn]] void fail(const char* sql) {
        throw std::runtime_error("writing '" + path_ + "': " + sqlite3_errmsg(db_) +
                                 " (in: " + sql + ")");
    }

    std::string path_;
    sqlite3* db_ = nullptr;
};

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string vector3(const double v[3]) {
    return "[" + number(v[0]) + ", " + number(v[1]) + ", " + number(v[2]) + "]";
}

} // namespace

void writeMeshDatabase(const std::string& path, const Mesh& mesh) {
    Writer w(path);
    w.object(meshObjectName, "mesh", "{}");
    w.mesh(meshObjectName, mesh);
    w.commit();
}

void writeCsgGridDatabase(const std::string& path, int gridSize) {
    Writer w(path);
    w.object(csgObjectName, "group", "{}");
    int seq = 0;
    for (const DrilledSphere& cell : makeCsgGrid(gridSize)) {
        const std::string id = std::to_string(seq);
        const std::string cellName = "cell" + id, sphere = "sphere" + id, box = "box" + id;
        w.object(sphere, "sphere",
                 "{\"center\": " + vector3(cell.center) + ", \"radius\": " + number(cell.radius) +
                     "}");
        w.object(box, "box",
                 "{\"min\": " + vector3(cell.boxMin) + ", \"max\": " + vector3(cell.boxMax) + "}");
        w.object(cellName, "group", "{}");
        w.member(cellName, 0, "union", sphere);
        w.member(cellName, 1, "subtract", box);
        w.member(csgObjectName, seq, "union", cellName);
        ++seq;
    }
    w.commit();
}

void writeCsgSceneDatabase(const std::string& path, const CsgScene& scene) {
    Writer w(path);
    w.object(csgSceneObjectName, "group", "{}");
    std::vector<std::pair<const char*, std::string>> members;
    members.reserve(scene.parts.size());
    for (std::size_t i = 0; i < scene.parts.size(); ++i) {
        const CsgPart& p = scene.parts[i];
        const std::string name = "part" + std::to_string(i);
        switch (p.kind) {
        case CsgPart::Kind::Box:
            w.object(name, "box", "{\"min\": " + vector3(p.a) + ", \"max\": " + vector3(p.b) + "}");
            break;
        case CsgPart::Kind::Sphere:
            w.object(name, "sphere",
                     "{\"center\": " + vector3(p.a) + ", \"radius\": " + number(p.radius) + "}");
            break;
        case CsgPart::Kind::Cylinder:
            w.object(name, "cylinder",
                     "{\"base\": " + vector3(p.a) + ", \"axis\": " + vector3(p.b) +
                         ", \"radius\": " + number(p.radius) + "}");
            break;
        }
        members.emplace_back(p.op, name);
    }
    w.members(csgSceneObjectName, 0, members);
    w.commit();
}

void writeRepeatDatabase(const std::string& path, int count) {
    Writer w(path);
    w.object("ball", "sphere", "{\"center\": [0, 0, 0], \"radius\": 1}");
    w.object(repeatObjectName, "group", "{}");
    w.members(
        repeatObjectName, 0,
        std::vector<std::pair<const char*, std::string>>(std::size_t(count), {"union", "ball"}));
    w.commit();
}

} // namespace ostrel_bench

// Writing .g files for the loader tests: a temporary directory and a database whose tables
// and identity come from the format's writer, with rows written through it or, for the tests of
// what the reader refuses, as they are given.
#pragma once

#include <ostrel/format.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace ostrel_test {

using Text = std::optional<std::string>; // nullopt writes NULL

// A fresh directory, removed with its content at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ostrel-load-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A database file being written. With schema, it starts as an empty valid .g file made by the
// format's writer, each row kept as it is written; without, as an empty SQLite file for tests
// that write their own (broken) tables. Valid content goes through writer() (sphere(), group()
// and meshObject() are short forms). object(), member(), meta(), mesh(), meshBlobs() and exec()
// write rows as given, for the rows the writer refuses or never writes (bad values and blobs,
// ids out of order, NULL values, texts in another form than the writer's), so that a test can
// show what the reader makes of them.
class TestDb {
public:
    explicit TestDb(const std::string& path, bool schema = true) {
        std::filesystem::remove(path);
        if (schema) {
            writer_ = std::make_unique<OSTREL::format::Writer>(OSTREL::format::Writer::create(
                path, path, OSTREL::format::Writer::Transaction::Each));
            db_ = writer_->connection();
        } else if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                   nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db_);
            throw std::runtime_error("cannot create " + path);
        }
    }
    ~TestDb() {
        if (!writer_)
            sqlite3_close_v2(db_);
    }
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string why = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error("test SQL failed: " + why + " in: " + sql);
        }
    }

    void meta(const std::string& key, const Text& value) {
        run("INSERT INTO meta (key, value) VALUES (?1, ?2)", {key, value});
    }
    void object(const std::string& name, const std::string& kind, const Text& params = {},
                const Text& color = {}) {
        run("INSERT INTO object (name, kind, params, color) VALUES (?1, ?2, ?3, ?4)",
            {name, kind, params, color});
    }
    void sphere(const std::string& name, double radius = 1.0,
                const OSTREL::format::Color& color = {}) {
        writer().addPrimitive(name, OSTREL::format::Sphere{{0, 0, 0}, radius}, color);
    }
    void group(const std::string& name) { writer().addGroup(name); }
    // A mesh object and its data: x, y, z per vertex, three indices per triangle.
    void meshObject(const std::string& name, const std::vector<double>& xyz,
                    const std::vector<std::uint32_t>& indices,
                    const OSTREL::format::Color& color = {}) {
        writer().addMesh(name, xyz.data(), xyz.size() / 3, indices.data(), indices.size() / 3,
                         color);
    }
    void member(const std::string& parent, std::int64_t seq, const std::string& op,
                const std::string& child, const Text& matrix = {}) {
        sqlite3_stmt* st = prepare(
            "INSERT INTO member (parent, seq, op, child, matrix) VALUES (?1, ?2, ?3, ?4, ?5)");
        bindText(st, 1, parent);
        sqlite3_bind_int64(st, 2, seq);
        bindText(st, 3, op);
        bindText(st, 4, child);
        bindText(st, 5, matrix);
        finish(st);
    }
    void mesh(const std::string& name, const std::vector<double>& xyz,
              const std::vector<std::uint32_t>& indices) {
        meshBlobs(name, bytesOf(xyz), bytesOf(indices));
    }
    void meshBlobs(const std::string& name, const std::string& vertices,
                   const std::string& triangles) {
        sqlite3_stmt* st =
            prepare("INSERT INTO mesh (name, vertices, triangles) VALUES (?1, ?2, ?3)");
        bindText(st, 1, name);
        sqlite3_bind_blob(st, 2, vertices.data(), static_cast<int>(vertices.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_blob(st, 3, triangles.data(), static_cast<int>(triangles.size()),
                          SQLITE_TRANSIENT);
        finish(st);
    }

    // The test machine is little-endian, as the format's blobs are.
    template <typename T>
    static std::string bytesOf(const std::vector<T>& values) {
        std::string out(values.size() * sizeof(T), '\0');
        if (!values.empty())
            std::memcpy(out.data(), values.data(), out.size());
        return out;
    }

    sqlite3* handle() { return db_; }

    // The format's writer on this file's connection (a file made with schema only).
    OSTREL::format::Writer& writer() {
        if (!writer_)
            throw std::logic_error("a TestDb without the format's schema has no writer");
        return *writer_;
    }

private:
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("test SQL failed: ") + sqlite3_errmsg(db_));
        return st;
    }
    static void bindText(sqlite3_stmt* st, int index, const Text& value) {
        if (value)
            sqlite3_bind_text(st, index, value->data(), static_cast<int>(value->size()),
                              SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(st, index);
    }
    void finish(sqlite3_stmt* st) {
        int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string("test insert failed: ") + sqlite3_errmsg(db_));
    }
    void run(const char* sql, std::initializer_list<Text> values) {
        sqlite3_stmt* st = prepare(sql);
        int i = 1;
        for (const Text& v : values)
            bindText(st, i++, v);
        finish(st);
    }

    std::unique_ptr<OSTREL::format::Writer> writer_;
    sqlite3* db_ = nullptr;
};

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs in the given directory for the length of a scope (relative paths in tests).
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& dir)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDirectory() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

} // namespace ostrel_test

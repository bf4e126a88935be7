// ostrel-g import: the triangle meshes of a model file, added to a database as its parts under
// one group, or as one mesh object.
#include "args.h"
#include "commands.h"
#include "database_lock.h"
#include "errors.h"
#include "load_check.h"
#include "model_reader.h"
#include "part_writer.h"
#include "sqlite_sidecars.h"
#include "staged_file.h"
#include "triangle_mesh.h"
#include "write_failure.h"
#include "write_target.h"

#include <ostrel/checks.h>
#include <ostrel/database.h>
#include <ostrel/format.h>
#include <ostrel/sqlite_open.h>

#include <sqlite3.h>

#include <cctype>
#include <iostream>
#include <memory>

#include <sys/stat.h>

namespace ostrelg {

namespace {

const char* usage = "ostrel-g import MODEL DB --name NAME [--color #rrggbb] [--merge]";

const char* help =
    "Reads the triangle meshes of MODEL and adds each mesh of each node to DB as a mesh object\n"
    "in its colour (its material's diffuse colour, or the mean of its vertex colours), named\n"
    "after its node, all gathered under the new group NAME whose members carry the nodes'\n"
    "transforms. A part's name that is taken gets a suffix (-2, -3, ...), which is reported.\n"
    "A model of one part becomes the one mesh object NAME, placed by its node. Vertices are\n"
    "merged by position. DB is created when it does not exist. Prints each part's triangle and\n"
    "vertex counts and whether it is closed (a solid) or open (a surface). DB is changed only\n"
    "when the new file loads; any failure leaves it as it was.\n\n"
    "formats (the content decides, not the file name):\n"
    "  STL      .stl, ASCII or binary\n"
    "  OBJ      .obj, with the colours of its .mtl material library\n"
    "  PLY      .ply, ASCII or binary, with vertex colours\n"
    "  OFF      .off\n"
    "  glTF 2   .gltf with its buffers, or binary .glb\n"
    "  3MF      .3mf\n"
    "Any other file is refused.\n\n"
    "options:\n"
    "  --name NAME        the new object's name (required; must not be taken)\n"
    "  --color #rrggbb    the colour of parts whose file gives none, and of the --merge mesh\n"
    "                     (default #b4b4b4)\n"
    "  --merge            one mesh object NAME of all parts under their transforms\n";

const char* defaultColor = "#b4b4b4";

void checkColor(const std::string& color) {
    std::uint8_t rgb[3];
    if (!OSTREL::parseColor(color, rgb))
        throw UsageError("--color wants #rrggbb, got " + quoted(color));
}

std::string lowerCase(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The rows go into the format's tables only, so the file must hold nothing that would run or be
// evaluated as they are inserted: an index (its expressions), a trigger or a view that the format
// does not define. The indexes SQLite makes for a table's keys are part of the table.
void checkSchemaObjects(const std::string& target) {
    OSTREL::SqlitePath name(target);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(name.name(), &raw, SQLITE_OPEN_READONLY, name.vfs());
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
    sqlite3_stmt* stmt = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(db.get(),
                                "SELECT type, name FROM sqlite_schema WHERE type IN "
                                "('index', 'trigger', 'view') AND NOT (type = 'index' AND sql IS "
                                "NULL) ORDER BY rowid LIMIT 1",
                                -1, &stmt, nullptr);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> query(stmt, sqlite3_finalize);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        auto text = [&](int column) {
            const unsigned char* t = sqlite3_column_text(stmt, column);
            return std::string(t != nullptr ? reinterpret_cast<const char*>(t) : "");
        };
        throw ToolError(quoted(target) + " has the " + text(0) + " " + quoted(text(1)) +
                        ", which the format does not define; import writes only into a database "
                        "of the format's tables (drop it with sqlite3 first)");
    }
    if (rc != SQLITE_DONE)
        throw ToolError(quoted(target) + ": cannot read its schema: " +
                        (db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc)));
}

// An existing database must load and must not have the name yet. Only its main file is copied
// aside, so that file must hold everything: no log with changes of its own beside it, no journal
// of a write in progress or of one that was interrupted (that journal is the database's
// rollback: it is never deleted, SQLite applies it when the database is next opened for
// writing).
std::vector<std::string> checkTarget(const ostrelfiles::WriteTarget& real,
                                     const std::string& name) {
    const std::string& target = real.shown;
    // SQLite keeps its journal and log beside the file a link names.
    struct stat given {};
    const bool linked = ::lstat(target.c_str(), &given) == 0 && S_ISLNK(given.st_mode);
    const std::string journal = (linked ? real.path : target) + "-journal";
    const std::string log = (linked ? real.path : target) + "-wal";
    switch (ostrelfiles::journalState(real.path)) {
    case ostrelfiles::JournalState::InUse:
        throw ToolError(quoted(target) +
                        " is being written by another program (it holds SQLite's write lock); "
                        "try again when it has finished");
    case ostrelfiles::JournalState::Hot:
        throw ToolError(quoted(target) + " has a hot journal " + quoted(journal) +
                        " left by a write that was interrupted; open the database once with "
                        "sqlite3 to roll it back, then try again");
    case ostrelfiles::JournalState::None:
        break;
    }
    struct stat side {};
    if (::stat(log.c_str(), &side) == 0 && side.st_size > 0)
        throw ToolError(quoted(target) + " has a non-empty " + quoted(log) +
                        " beside it; open the database once with sqlite3 and run "
                        "PRAGMA journal_mode = DELETE");
    OSTREL::ConstDatabase db;
    loadOrThrow(db, target);
    checkSchemaObjects(target);
    OSTREL::ConstDatabase::ObjectInfo info;
    if (db.DescribeObject(name.c_str(), info))
        throw ToolError(quoted(target) + " already has an object " + quoted(name));
    return db.ObjectNames();
}

} // namespace

int runImport(const Args& args) {
    ParsedArgs parsed = parseArgs(args, {"--name", "--color"}, {"--merge"});
    if (parsed.help) {
        std::cout << "usage: " << usage << "\n\n" << help;
        return 0;
    }
    expectPositional(parsed, 2, 2, usage);
    if (!parsed.has("--name"))
        throw UsageError(std::string("--name is required; usage: ") + usage);
    const std::string& model = parsed.positional[0];
    const std::string& target = parsed.positional[1];
    const std::string name = parsed.values["--name"];
    std::string color = parsed.has("--color") ? parsed.values["--color"] : defaultColor;
    checkColor(color);
    color = lowerCase(color);

    std::size_t droppedParts = 0;
    std::vector<ModelPart> parts = readModel(model, droppedParts);

    const ostrelfiles::WriteTarget real = ostrelfiles::resolveWriteTarget(target);
    ostrelfiles::FolderLock lock = lockDatabaseFolder(real, "import");
    struct stat st {};
    bool exists = ::stat(real.path.c_str(), &st) == 0;
    std::vector<std::string> taken;
    if (exists)
        taken = checkTarget(real, name);

    // One mesh: asked for, or the model has one part (placed by its matrix).
    bool merge = parsed.flags.count("--merge") != 0 || parts.size() == 1;
    std::size_t dropped = 0;
    TriangleMesh mesh;
    std::vector<NamedPart> named;
    if (merge) {
        if (parts.size() == 1 && parts[0].color && parsed.flags.count("--merge") == 0)
            color = hexColor(*parts[0].color);
        mesh = mergeParts(std::move(parts), dropped);
    } else {
        named = nameParts(parts, name, {taken.begin(), taken.end()}, color);
    }
    bool closed = merge && isClosed(mesh);

    ostrelfiles::StagedFile staged(real, ostrelfiles::StagedFile::Kind::Database);
    if (exists)
        staged.copyFrom(real.path);
    try {
        auto db = exists ? OSTREL::format::Writer::open(staged.path(), target)
                         : OSTREL::format::Writer::create(staged.path(), target);
        if (merge)
            insertMesh(db, name, color, mesh);
        else
            insertPartGroup(db, name, named);
        commitWriter(db, target, "committing the import");
        db.close();
    } catch (const OSTREL::format::WriteError& e) {
        throw writeFailure(e, target);
    }
    checkLoads(staged.path(), target);
    staged.commit();

    if (!merge) {
        reportParts(std::cout, name, target, named, droppedParts);
        return 0;
    }
    std::cout << "imported " << quoted(name) << " into " << quoted(target) << ": "
              << mesh.triangleCount() << " triangles, " << mesh.vertices.size() << " vertices, "
              << (closed ? "closed (a solid)" : "open (a surface)");
    if (dropped > 0)
        std::cout << "; " << dropped << " triangles without area dropped";
    std::cout << "\n";
    return 0;
}

} // namespace ostrelg

/*
 * Copies the rows of the four tables into a Scene, testing the SQL type of each column it uses
 * before its value. readObjects must run before readMembers and readMeshes, because both look
 * names up in scene.byName and then use the index to reach scene.objects. readMeta depends on none
 * of the others. Each reader stops at the first fault with a LoadError naming the row as closely
 * as it can, and what it had stored by then stays behind, so a scene is complete only if the
 * readers return normally.
 */
#include "load_rows.h"

#include "load_mesh.h"
#include "load_params.h"
#include "load_text.h"
#include "loader.h"

#include <sqlite3.h>

#include <cstring>
#include <limits>

namespace OSTREL::detail {

namespace {

// Marks "no index". The limits below refuse a row once a list has this many entries, so a real
// index stays below the mark and fits in 32 bits.
constexpr std::uint32_t noIndex = std::numeric_limits<std::uint32_t>::max();

[[noreturn]] void wrongType(const std::string& subject, const char* field, const char* wanted,
                            int got) {
    throw LoadError(subject + ": " + field + " must be " + wanted + ", got " + sqlTypeName(got));
}

// A TEXT value no longer than the format allows for titles, params and matrices.
std::string_view boundedText(const Query& q, int column, const std::string& subject,
                             const char* field) {
    std::string_view text = q.text(column);
    if (text.size() > limits::maxTextBytes)
        throw LoadError(subject + ": " + field + " is " + std::to_string(text.size()) +
                        " bytes, more than the limit of " + std::to_string(limits::maxTextBytes));
    return text;
}

// Compares with kindName, the same spelling the messages use, so the match is exact and case
// counts. On false, kind is left unset and must not be read.
bool kindFromName(std::string_view name, Kind& kind) {
    static const Kind kinds[] = {Kind::Sphere,    Kind::Ellipsoid, Kind::Box,
                                 Kind::Cylinder,  Kind::Cone,      Kind::Torus,
                                 Kind::Halfspace, Kind::Mesh,      Kind::Group};
    for (Kind k : kinds)
        if (name == kindName(k)) {
            kind = k;
            return true;
        }
    return false;
}

bool opFromName(std::string_view name, CsgOp& op) {
    for (CsgOp o : {CsgOp::Union, CsgOp::Intersect, CsgOp::Subtract})
        if (name == opName(o)) {
            op = o;
            return true;
        }
    return false;
}

// A meta value: TEXT (possibly empty) or NULL, which counts as absent.
void readMetaText(const Query& q, const char* key, bool& seen, bool& has, std::string& value) {
    std::string subject = std::string("meta '") + key + "'";
    if (seen)
        throw LoadError(subject + ": the key appears twice");
    // Set before the NULL test, so a NULL row still counts as the key's one appearance and a
    // second row is a fault.
    seen = true;
    int type = q.type(1);
    if (type == SQLITE_NULL)
        return;
    if (type != SQLITE_TEXT)
        wrongType(subject, "value", "text or null", type);
    // The size limit comes first, so an overlong value is refused before its bytes are scanned.
    std::string_view text = boundedText(q, 1, subject, "value");
    if (!isValidUtf8(text))
        throw LoadError(subject + ": value is not valid UTF-8");
    if (text.find('\0') != std::string_view::npos)
        throw LoadError(subject + ": value contains a NUL character");
    // An empty text gets here too and counts as present: has is true and value is "", unlike NULL,
    // which leaves both alone.
    has = true;
    value.assign(text);
}

std::string objectSubject(const Object& o) {
    return "object '" + o.name + "'";
}

} // namespace

void readMeta(const SqliteFile& file, Scene& scene) {
    Query q(file, "SELECT key, value FROM main.meta", "reading table 'meta'");
    bool seenTitle = false, seenUnits = false;
    // Keys other than title and units are passed over without a fault, and their values are not
    // looked at.
    while (q.next()) {
        if (q.type(0) != SQLITE_TEXT)
            wrongType("meta", "key", "text", q.type(0));
        std::string_view key = q.text(0);
        if (key == "title")
            readMetaText(q, "title", seenTitle, scene.hasTitle, scene.title);
        else if (key == "units")
            readMetaText(q, "units", seenUnits, scene.hasUnits, scene.units);
    }
}

// Reads the objects in id order, so an object's index is its rank by id rather than the id itself:
// ids 5, 9 and 20 become indices 0, 1 and 2. Members and meshes refer to objects by this index.
void readObjects(const SqliteFile& file, Scene& scene) {
    Query q(file, "SELECT id, name, kind, params, color FROM main.object ORDER BY id",
            "reading table 'object'");
    // Runs parallel to scene.objects: ids[i] is the id of objects[i]. The ids serve to find
    // duplicates and to name both rows when a name repeats.
    std::vector<std::int64_t> ids;
    while (q.next()) {
        if (q.type(0) != SQLITE_INTEGER)
            wrongType("object", "id", "an integer", q.type(0));
        std::int64_t id = q.integer(0);
        std::string idSubject = "object id " + std::to_string(id);
        // The ordering puts equal ids next to each other, so comparing with the previous one is
        // enough.
        if (!ids.empty() && id == ids.back())
            throw LoadError(idSubject + ": the id appears twice");
        if (q.type(1) != SQLITE_TEXT)
            wrongType(idSubject, "name", "text", q.type(1));
        std::string_view nameText = q.text(1);
        // nameFault gives the reason, or null for a usable name. Until the name has passed,
        // messages go by the id.
        if (const char* why = nameFault(nameText))
            throw LoadError(idSubject + ": name " + why);
        if (scene.objects.size() >= noIndex)
            throw LoadError("object: more objects than the format allows");

        Object o;
        o.name.assign(nameText);
        std::string subject = objectSubject(o);
        auto index = static_cast<std::uint32_t>(scene.objects.size());
        // The name is entered with the index the object will have once it is pushed at the end of
        // the loop. If the name is taken, emplace changes nothing and returns the earlier entry,
        // whose index leads to the other id. The name is copied, since o still needs it.
        auto [it, inserted] = scene.byName.emplace(o.name, index);
        if (!inserted)
            throw LoadError(subject + ": the name appears twice (ids " +
                            std::to_string(ids[it->second]) + " and " + std::to_string(id) + ")");

        if (q.type(2) != SQLITE_TEXT)
            wrongType(subject, "kind", "text", q.type(2));
        Kind kind;
        if (!kindFromName(q.text(2), kind))
            throw LoadError(subject + ": unknown kind " + quote(q.text(2)));
        // Gives the object its kind, which decodeParams reads through object.kind(), so this has
        // to come first.
        o.shape = emptyShape(kind);

        nlohmann::json params; // null
        int paramsType = q.type(3);
        if (paramsType == SQLITE_TEXT)
            params = parseFileJson(boundedText(q, 3, subject, "params"), subject, "params");
        else if (paramsType != SQLITE_NULL)
            wrongType(subject, "params", "text or null", paramsType);
        // A NULL column and the JSON text null both arrive as a null value, and decodeParams
        // decides whether the kind can do without params.
        decodeParams(o, params);

        int colorType = q.type(4);
        if (colorType == SQLITE_TEXT) {
            if (!parseColor(q.text(4), o.rgb))
                throw LoadError(subject + ": color must be #rrggbb or null, got " +
                                quote(q.text(4)));
            o.hasColor = true;
        } else if (colorType != SQLITE_NULL) {
            wrongType(subject, "color", "text or null", colorType);
        }

        // Both lists grow together, and only after the whole row has passed, which keeps their
        // positions in step.
        ids.push_back(id);
        scene.objects.push_back(std::move(o));
    }
}

// Turns the names in each member row into object indices. The query has no ORDER BY, so rows
// arrive in no promised order and each keeps its seq. What spans several rows, such as two members
// of one group with the same seq, is not examined here.
void readMembers(const SqliteFile& file, const Scene& scene, std::vector<MemberRow>& rows,
                 std::vector<Affine>& matrices) {
    Query q(file, "SELECT parent, seq, op, child, matrix FROM main.member",
            "reading table 'member'");
    // Reused for every row: a group may have millions of members.
    std::string parentName, childName;
    while (q.next()) {
        if (q.type(0) != SQLITE_TEXT)
            wrongType("member", "parent", "text", q.type(0));
        parentName.assign(q.text(0));
        if (q.type(1) != SQLITE_INTEGER)
            wrongType("member " + quote(parentName), "seq", "an integer", q.type(1));
        MemberRow row;
        row.seq = q.integer(1);
        // A lambda, so the text is put together only for a fault or a matrix, not for each plain
        // row.
        auto subject = [&] {
            return "member " + quote(parentName) + " seq " + std::to_string(row.seq);
        };

        auto parent = scene.byName.find(parentName);
        if (parent == scene.byName.end())
            throw LoadError(subject() + ": parent " + quote(parentName) + " does not exist");
        const Object& parentObject = scene.objects[parent->second];
        // Only the parent is tied to a kind. The child may be of any kind, including another
        // group.
        if (parentObject.kind() != Kind::Group)
            throw LoadError(subject() + ": parent " + quote(parentName) + " is a " +
                            kindName(parentObject.kind()) + ", not a group");
        row.parent = parent->second;

        if (q.type(2) != SQLITE_TEXT)
            wrongType(subject(), "op", "text", q.type(2));
        if (!opFromName(q.text(2), row.op))
            throw LoadError(subject() + ": op must be union, intersect or subtract, got " +
                            quote(q.text(2)));

        if (q.type(3) != SQLITE_TEXT)
            wrongType(subject(), "child", "text", q.type(3));
        childName.assign(q.text(3));
        auto child = scene.byName.find(childName);
        if (child == scene.byName.end())
            throw LoadError(subject() + ": child " + quote(childName) + " does not exist");
        row.child = child->second;

        int matrixType = q.type(4);
        if (matrixType == SQLITE_TEXT) {
            std::string where = subject();
            nlohmann::json m = parseFileJson(boundedText(q, 4, where, "matrix"), where, "matrix");
            matrices.push_back(decodeMatrix(m, where));
            // Holds the position plus one, taken after the push: the first matrix gets 1 and is
            // found at matrices[0]. A row with NULL keeps the value MemberRow starts with.
            row.matrix = static_cast<std::uint32_t>(matrices.size());
        } else if (matrixType != SQLITE_NULL) {
            wrongType(subject(), "matrix", "text or null", matrixType);
        }
        // A row adds at most one matrix, so this limit also keeps row.matrix within 32 bits,
        // provided both lists start empty.
        if (rows.size() >= noIndex)
            throw LoadError("member: more rows than the format allows");
        rows.push_back(row);
    }
}

void readMeshes(const SqliteFile& file, Scene& scene, std::string& doing) {
    // One entry per object, by object index, with noIndex until its mesh row has been read. It
    // reveals a second row for the same object and, after the loop, objects that got none.
    std::vector<std::uint32_t> meshOf(scene.objects.size(), noIndex);
    doing = "loading the meshes of " + quote(file.shownName()); // a step reads a whole row
    Query q(file, "SELECT name, vertices, triangles FROM main.mesh", "reading table 'mesh'");
    while (q.next()) {
        if (q.type(0) != SQLITE_TEXT)
            wrongType("mesh", "name", "text", q.type(0));
        std::string name(q.text(0));
        std::string subject = "mesh " + quote(name);
        auto it = scene.byName.find(name);
        if (it == scene.byName.end())
            throw LoadError(subject + ": there is no object of that name");
        Object& o = scene.objects[it->second];
        if (o.kind() != Kind::Mesh)
            throw LoadError(subject + ": object '" + name + "' is a " + kindName(o.kind()) +
                            ", not a mesh");
        if (meshOf[it->second] != noIndex)
            throw LoadError(subject + ": the row appears twice");
        if (q.type(1) != SQLITE_BLOB)
            wrongType(subject, "vertices", "a blob", q.type(1));
        if (q.type(2) != SQLITE_BLOB)
            wrongType(subject, "triangles", "a blob", q.type(2));

        // Updated before decodeMesh sizes its arrays, the step most likely to run out of memory,
        // so that the message can name this mesh.
        doing = "loading mesh '" + name + "' of " + quote(file.shownName());
        // Decoded into a local and moved into the scene afterwards, so a failed decode leaves no
        // half-filled mesh in scene.meshes.
        Mesh mesh;
        decodeMesh(name, q.blob(1), q.blob(2), mesh);
        const auto index = static_cast<std::uint32_t>(scene.meshes.size());
        // Ties the object to its data by position in scene.meshes. That position follows the order
        // of the rows, not of the objects.
        o.shape = MeshRef{index};
        meshOf[it->second] = index;
        scene.meshes.push_back(std::move(mesh));
    }
    // The loop above starts from the rows and cannot notice an object without one, so the mesh
    // objects are gone through once more.
    for (std::size_t i = 0; i < scene.objects.size(); ++i)
        if (scene.objects[i].kind() == Kind::Mesh && meshOf[i] == noIndex)
            throw LoadError(objectSubject(scene.objects[i]) + ": mesh has no row in table 'mesh'");
}

} // namespace OSTREL::detail

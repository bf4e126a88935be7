/*
 * Builds the whole report as one JSON value in memory and writes it with a single dump.
 * writeInfoJson walks the object names once, counting kinds and mesh triangles while it adds an
 * entry per object, then lists the top-level names and assembles the document. The helpers turn
 * values that JSON cannot hold directly, such as infinities and colour bytes, into null or text.
 * box works through the database's selection, so it replaces whatever the caller had selected.
 */
#include "info_json.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <map>

namespace ostrelg {

namespace {

using nlohmann::json;

json coordinate(double v) {
    return std::isfinite(v) ? json(v) : json(nullptr);
}

json box(OSTREL::ConstDatabase& db, const std::string& name) {
    // Clearing first keeps earlier selections out of the bounds.
    db.UnSelectAll();
    db.Select(name.c_str());
    OSTREL::Vector3D lo = db.BoundingBoxMinima(), hi = db.BoundingBoxMaxima();
    db.UnSelectAll();
    // One inverted axis is enough to call the box empty.
    if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z)
        return nullptr; // empty
    return {{"min", {coordinate(lo.x), coordinate(lo.y), coordinate(lo.z)}},
            {"max", {coordinate(hi.x), coordinate(hi.y), coordinate(hi.z)}}};
}

std::string hex(const unsigned char rgb[3]) {
    // Holds '#', six digits and the terminating zero: 255, 128, 0 gives "#ff8000".
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return text;
}

} // namespace

void writeInfoJson(std::ostream& out, OSTREL::ConstDatabase& db, const std::string& path) {
    json objects = json::array();
    std::map<std::string, std::size_t> kinds;
    std::size_t triangles = 0;
    for (const std::string& name : db.ObjectNames()) {
        OSTREL::ConstDatabase::ObjectInfo info;
        // A name that cannot be described is left out of the counts as well as the list.
        if (!db.DescribeObject(name.c_str(), info))
            continue;
        ++kinds[info.kind];
        json o = {{"name", info.name},
                  {"kind", info.kind},
                  {"topLevel", info.topLevel},
                  {"color", info.hasColor ? json(hex(info.color)) : json(nullptr)},
                  {"box", box(db, name)}};
        if (info.kind == "mesh") {
            triangles += info.triangleCount;
            o["triangles"] = info.triangleCount;
            o["vertices"] = info.vertexCount;
            o["closed"] = info.closed;
        } else if (info.kind == "group") {
            json members = json::array();
            for (const auto& m : info.members) {
                json matrix = nullptr;
                if (m.hasMatrix)
                    matrix = std::vector<double>(m.matrix, m.matrix + 16);
                members.push_back({{"op", m.op}, {"child", m.child}, {"matrix", matrix}});
            }
            o["members"] = members;
        } else {
            // With exceptions turned off, malformed text yields a discarded value, which is
            // written as null instead of ending the report.
            json params = json::parse(info.params, nullptr, false);
            o["params"] = params.is_discarded() ? json(nullptr) : params;
        }
        objects.push_back(std::move(o));
    }
    json top = json::array();
    for (auto it = db.FirstTopObject(); it.Good(); ++it)
        top.push_back(it.Name());
    json doc = {{"file", path},
                {"title", db.Title() ? json(db.Title()) : json(nullptr)},
                {"units", db.Units() ? json(db.Units()) : json(nullptr)},
                {"counts", kinds},
                {"meshTriangles", triangles},
                {"topLevel", top},
                {"objects", objects}};
    // Text that is not valid UTF-8 (a title, a path) is shown with U+FFFD in its place.
    out << doc.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
}

} // namespace ostrelg

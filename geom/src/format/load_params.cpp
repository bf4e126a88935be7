/*
 * Parses the JSON texts of a scene file and turns them into shapes, matrices and colours, refusing
 * what the geometry cannot use. Text first goes through parseFileJson, which finds the faults of
 * the JSON itself; decodeParams and decodeMatrix then work on the parsed value and judge its
 * meaning. decodeParams relies on the object's kind being set beforehand, since the kind decides
 * which fields are read. Faults are thrown as LoadError with the subject in front, except in
 * parseColor, which returns false and leaves the message to its caller.
 */
#include "load_params.h"

#include "load_text.h"
#include "loader.h"

#include <cmath>
#include <unordered_set>
#include <vector>

namespace OSTREL::detail {

namespace {

using nlohmann::json;

// Params are flat records of numbers and triples; a little room is left for later versions.
constexpr int maxJsonDepth = 16;

// Thrown from inside the parser callback, caught around the parse.
struct JsonFault {
    std::string what;
};

// Drops the bracketed tag that the JSON library puts before its messages:
// "[json.exception.parse_error.101] parse error" becomes "parse error". Text without such a tag is
// returned whole.
std::string withoutExceptionPrefix(const char* what) {
    std::string_view text = what;
    if (!text.empty() && text[0] == '[') {
        std::size_t end = text.find("] ");
        if (end != std::string_view::npos)
            text.remove_prefix(end + 2);
    }
    return std::string(text);
}

std::string formatVector(Vec3 v) {
    return "[" + formatNumber(v.x) + ", " + formatNumber(v.y) + ", " + formatNumber(v.z) + "]";
}

// Reads the fields of one primitive's params, with reasons naming the object, kind and field.
class ParamReader {
public:
    // Keeps a reference to params, which must outlive the reader, but builds its own copy of the
    // subject text.
    ParamReader(const json& params, const Object& object)
        : params_(params), subject_("object '" + object.name + "': " + kindName(object.kind())) {}

    double number(const char* key) const {
        const json& v = field(key);
        if (!v.is_number())
            fault(std::string(key) + " must be a number, got " + v.type_name());
        return v.get<double>();
    }

    Vec3 vector(const char* key) const {
        const json& v = field(key);
        // The size is tested before the elements, so v[0] to v[2] exist by the time they are
        // looked at.
        if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() ||
            !v[2].is_number())
            fault(std::string(key) + " must be an array of 3 numbers");
        return {v[0].get<double>(), v[1].get<double>(), v[2].get<double>()};
    }

    // A vector used as a direction: non-zero, and its squared length representable.
    Vec3 direction(const char* key) const {
        Vec3 v = vector(key);
        if (v.x == 0.0 && v.y == 0.0 && v.z == 0.0)
            fault(std::string(key) + " must be non-zero, got [0, 0, 0]");
        // A non-zero vector can still fail here: the square of 1e-200 underflows to 0 and that of
        // 1e200 overflows to infinity, and neither length can be used to normalise the direction.
        double lengthSquared = dot(v, v);
        if (!(lengthSquared > 0.0) || !std::isfinite(lengthSquared))
            fault(std::string(key) + " " + formatVector(v) + " is too short or too long to use");
        return v;
    }

    double positive(const char* key) const {
        double v = number(key);
        // Written as a negated comparison so that a NaN, which compares false with everything,
        // would be refused too.
        if (!(v > 0.0))
            fault(std::string(key) + " must be > 0, got " + formatNumber(v));
        return v;
    }

    double nonNegative(const char* key) const {
        double v = number(key);
        if (!(v >= 0.0))
            fault(std::string(key) + " must be >= 0, got " + formatNumber(v));
        return v;
    }

    [[noreturn]] void fault(const std::string& what) const {
        throw LoadError(subject_ + " " + what);
    }

private:
    const json& field(const char* key) const {
        auto it = params_.find(key);
        if (it == params_.end())
            throw LoadError(subject_ + " params lack '" + key + "'");
        return *it;
    }

    const json& params_;
    std::string subject_;
};

// Needs object.kind() to be set already and replaces the shape with a filled one of the same kind.
// Only the fields named here are looked up, so further keys in params raise no fault.
void decodeShape(Object& object, const json& params) {
    ParamReader r(params, object);
    // Braced initialisers read their fields in order, so a fault names the first bad field.
    switch (object.kind()) {
    case Kind::Sphere:
        object.shape = Sphere{r.vector("center"), r.positive("radius")};
        break;
    case Kind::Ellipsoid: {
        Vec3 center = r.vector("center");
        Vec3 radii = r.vector("radii");
        if (!(radii.x > 0.0 && radii.y > 0.0 && radii.z > 0.0))
            r.fault("radii must all be > 0, got " + formatVector(radii));
        object.shape = Ellipsoid{center, radii};
        break;
    }
    case Kind::Box: {
        Vec3 lo = r.vector("min");
        Vec3 hi = r.vector("max");
        static const char* const axis[3] = {"x", "y", "z"};
        // The comparison is strict on each axis, so a box with no thickness is refused: min.y 2
        // with max.y 2 is a fault.
        for (int i = 0; i < 3; ++i)
            if (!(lo[i] < hi[i]))
                r.fault(std::string("min.") + axis[i] + " must be < max." + axis[i] + ", got " +
                        formatNumber(lo[i]) + " and " + formatNumber(hi[i]));
        object.shape = Box{lo, hi};
        break;
    }
    case Kind::Cylinder:
        object.shape = Cylinder{r.vector("base"), r.direction("axis"), r.positive("radius")};
        break;
    case Kind::Cone: {
        // One radius may be 0, which gives a cone with a point. Both at 0 would leave no body,
        // hence the extra check.
        Cone cone{r.vector("base"), r.direction("axis"), r.nonNegative("radius1"),
                  r.nonNegative("radius2")};
        if (cone.radius1 == 0.0 && cone.radius2 == 0.0)
            r.fault("radius1 and radius2 must not both be 0");
        object.shape = cone;
        break;
    }
    case Kind::Torus: {
        Vec3 center = r.vector("center");
        Vec3 axis = r.direction("axis");
        // Read as a plain number because the test below asks for more: minor is > 0 and major must
        // exceed it, so major ends up positive as well.
        double major = r.number("major");
        double minor = r.positive("minor");
        if (!(major > minor))
            r.fault("major must be > minor, got major " + formatNumber(major) + " and minor " +
                    formatNumber(minor));
        object.shape = Torus{center, axis, major, minor};
        break;
    }
    case Kind::Halfspace:
        object.shape = Halfspace{r.direction("normal"), r.number("offset")};
        break;
    // These kinds have no fields to read, so the shape stays as the caller set it. A mesh gets its
    // data later from its own table.
    case Kind::Mesh:
    case Kind::Group:
        break;
    }
}

} // namespace

// Parses with a callback that sees each event as it happens, because depth and duplicate keys must
// be judged during the parse: the finished value no longer shows that a key came twice. The three
// handlers turn each kind of failure into a LoadError, so callers deal with one exception type.
json parseFileJson(std::string_view text, const std::string& subject, const char* field) {
    // One set of keys per open object, to find duplicates the parser would silently merge.
    std::vector<std::unordered_set<std::string>> openObjects;
    auto callback = [&](int depth, json::parse_event_t event, json& parsed) {
        // depth counts the arrays and objects open around the event; one that starts opens
        // one more.
        bool opens =
            event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        // An array starting inside 15 open levels has depth 15 and counts as 16, which passes. The
        // next one inside it counts as 17 and stops the parse, before deeper input can build up.
        if (depth + (opens ? 1 : 0) > maxJsonDepth)
            throw JsonFault{"nests deeper than " + std::to_string(maxJsonDepth) + " levels"};
        switch (event) {
        case json::parse_event_t::object_start:
            openObjects.emplace_back();
            break;
        case json::parse_event_t::object_end:
            openObjects.pop_back();
            break;
        case json::parse_event_t::key:
            // The keys are compared within the innermost open object only, so {"a": {"a": 1}} is
            // accepted while {"a": 1, "a": 2} is a fault.
            if (!openObjects.back().insert(parsed.get<std::string>()).second)
                throw JsonFault{"has the key " + quote(parsed.get<std::string>()) + " twice"};
            break;
        case json::parse_event_t::value:
            if (parsed.is_number_float() && !std::isfinite(parsed.get<double>()))
                throw JsonFault{"holds a number that is not a finite double"};
            break;
        default:
            break;
        }
        // Returning false would make the parser drop the value from the result.
        return true;
    };
    try {
        return json::parse(text.begin(), text.end(), callback);
    } catch (const JsonFault& fault) {
        throw LoadError(subject + ": " + field + " " + fault.what);
    } catch (const json::out_of_range& e) {
        // The parser reads 1e999 as infinity and refuses it as out of range.
        throw LoadError(subject + ": " + field + " holds a number that is not a finite double (" +
                        escaped(withoutExceptionPrefix(e.what()), 120) + ")");
    } catch (const json::exception& e) {
        // The parser's text may quote raw bytes of the file: quote it safely.
        std::string why = withoutExceptionPrefix(e.what());
        throw LoadError(subject + ": " + field + " is not valid JSON: " + escaped(why, 200));
    }
}

void decodeParams(Object& object, const json& params) {
    std::string subject = "object '" + object.name + "'";
    // Groups and meshes keep their content in other tables, so they may do without params.
    bool holdsData = object.kind() != Kind::Group && object.kind() != Kind::Mesh;
    if (params.is_null()) {
        if (holdsData)
            throw LoadError(subject + ": " + kindName(object.kind()) + " needs params, got null");
        // Absent params are stored as an empty object, so object.params holds JSON text either
        // way.
        object.params = "{}";
        return;
    }
    if (!params.is_object())
        throw LoadError(subject + ": params must be a JSON object, got " + params.type_name());
    decodeShape(object, params);
    // Writes compact text with the keys in sorted order, so spacing and key order in the file make
    // no difference: {"radius": 2, "center": [0, 0, 0]} becomes {"center":[0,0,0],"radius":2}. The
    // replace handler substitutes invalid UTF-8 where the default would throw.
    object.params = params.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace OSTREL::detail

// Accepts exactly # and six hex digits in either case: "#ff8000" gives 255, 128, 0. On false, rgb
// may already hold the leading components, so use it only after true.
bool OSTREL::parseColor(std::string_view text, std::uint8_t rgb[3]) {
    if (text.size() != 7 || text[0] != '#')
        return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (int i = 0; i < 3; ++i) {
        int hi = digit(text[1 + 2 * i]);
        int lo = digit(text[2 + 2 * i]);
        if (hi < 0 || lo < 0)
            return false;
        rgb[i] = static_cast<std::uint8_t>(16 * hi + lo);
    }
    return true;
}

namespace OSTREL::detail {

Affine decodeMatrix(const json& matrix, const std::string& subject) {
    if (!matrix.is_array() || matrix.size() != 16)
        throw LoadError(subject + ": matrix must be null or an array of 16 numbers");
    double v[16];
    for (std::size_t i = 0; i < 16; ++i) {
        if (!matrix[i].is_number())
            throw LoadError(subject + ": matrix entry " + std::to_string(i) +
                            " must be a number, got " + matrix[i].type_name());
        v[i] = matrix[i].get<double>();
        if (!std::isfinite(v[i]))
            throw LoadError(subject + ": matrix entry " + std::to_string(i) + " is not finite");
    }
    // In row-major order the last row is entries 12 to 15. The comparison is exact, with no
    // tolerance, because an affine transform has no place for a perspective part and even a tiny
    // one would be lost.
    if (v[12] != 0.0 || v[13] != 0.0 || v[14] != 0.0 || v[15] != 1.0)
        throw LoadError(subject + ": matrix last row must be 0 0 0 1, got " + formatNumber(v[12]) +
                        " " + formatNumber(v[13]) + " " + formatNumber(v[14]) + " " +
                        formatNumber(v[15]));
    Affine a = Affine::fromRowMajor16(v);
    // A singular matrix flattens space and has no inverse, for example one that scales z by 0.
    if (a.isSingular())
        throw LoadError(subject + ": matrix is singular (determinant " +
                        formatNumber(a.determinant()) + ")");
    return a;
}

} // namespace OSTREL::detail

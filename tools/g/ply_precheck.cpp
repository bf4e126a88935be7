#include "ply_precheck.h"

#include "args.h"
#include "chunked_reader.h"
#include "errors.h"
#include "import_errors.h"
#include "text_model_check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace ostrelg {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw ToolError(quoted(path) + ": " + why);
}

enum class Kind { Unsigned, Signed, Real };

struct Type {
    std::size_t size = 0; // 0: unknown
    Kind kind = Kind::Unsigned;
};

Type typeOf(const std::string& name) {
    static const struct {
        const char* name;
        std::size_t size;
        Kind kind;
    } types[] = {
        {"char", 1, Kind::Signed},    {"uchar", 1, Kind::Unsigned},  {"int8", 1, Kind::Signed},
        {"uint8", 1, Kind::Unsigned}, {"short", 2, Kind::Signed},    {"ushort", 2, Kind::Unsigned},
        {"int16", 2, Kind::Signed},   {"uint16", 2, Kind::Unsigned}, {"int", 4, Kind::Signed},
        {"uint", 4, Kind::Unsigned},  {"int32", 4, Kind::Signed},    {"uint32", 4, Kind::Unsigned},
        {"float", 4, Kind::Real},     {"float32", 4, Kind::Real},    {"double", 8, Kind::Real},
        {"float64", 8, Kind::Real}};
    for (const auto& t : types)
        if (name == t.name)
            return {t.size, t.kind};
    return {};
}

struct Property {
    std::string name;
    bool list = false;
    Type count; // lists: the type of the length
    Type item;  // the scalar, or a list item
};

struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> properties;
};

enum class Format { Ascii, LittleEndian, BigEndian };

struct Header {
    Format format = Format::Ascii;
    std::vector<Element> elements;
    std::uint64_t bodyStart = 0;
};

bool isLineEnd(char c) {
    return c == '\r' || c == '\n' || c == '\0' || c == '\f';
}

// Lines as the import library's stream reader splits them: a line ends at CR, LF, NUL or FF;
// a line end met at the start of a line is skipped through the next LF.
class LineReader {
public:
    LineReader(std::istream& in, std::uint64_t start, std::uint64_t size)
        : in_(in), at_(start), size_(size) {
        in_.seekg(static_cast<std::streamoff>(start));
    }

    bool next(std::string& line) {
        line.clear();
        if (at_ >= size_)
            return false;
        if (isLineEnd(peek())) {
            while (at_ < size_ && peek() != '\n')
                take();
            if (at_ < size_)
                take();
            if (at_ >= size_)
                return false;
        }
        while (at_ < size_ && !isLineEnd(peek()))
            line += take();
        if (at_ < size_)
            take(); // the line end
        ++lines_;
        return true;
    }

    std::uint64_t offset() const { return at_; }
    std::uint64_t lines() const { return lines_; }

private:
    // Straight from the stream's buffer: a sentry per character costs a third of a large
    // ASCII file's check.
    char peek() {
        int c = in_.rdbuf()->sgetc();
        return c == std::char_traits<char>::eof() ? '\0' : static_cast<char>(c);
    }
    char take() {
        ++at_;
        return static_cast<char>(in_.rdbuf()->sbumpc());
    }

    std::istream& in_;
    std::uint64_t at_;
    std::uint64_t size_;
    std::uint64_t lines_ = 0;
};

// Words as the importer separates them: by blanks and tabs only (a vertical tab is part of a
// word, so "end_header\v" does not end the header for it; it then reads on for good).
// Fills out with the words of line, reusing its strings (a body has a line per element).
void wordsInto(const std::string& line, std::vector<std::string>& out) {
    std::size_t n = 0, at = 0;
    while (true) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos)
            break;
        std::size_t end = line.find_first_of(" \t", at);
        std::size_t length = end == std::string::npos ? line.size() - at : end - at;
        if (n == out.size())
            out.emplace_back();
        out[n++].assign(line, at, length);
        at = end;
    }
    out.resize(n);
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    wordsInto(line, out);
    return out;
}

bool isComment(const std::vector<std::string>& w) {
    return !w.empty() && (w[0] == "comment" || w[0] == "obj_info");
}

Header parseHeader(const std::string& path, std::ifstream& in, std::uint64_t size,
                   std::uint64_t headerLimit) {
    LineReader lines(in, 0, std::min(size, headerLimit));
    std::string line;
    lines.next(line); // the magic, checked by the caller
    // The importer reads the format from the next line and nowhere else.
    Header h;
    if (!lines.next(line))
        fail(path, "the PLY file ends before its format line");
    std::vector<std::string> w = words(line);
    if (w.size() < 2 || w[0] != "format")
        fail(path, "the second line of the PLY header is not its format line");
    if (w[1] == "ascii")
        h.format = Format::Ascii;
    else if (w[1] == "binary_little_endian")
        h.format = Format::LittleEndian;
    else if (w[1] == "binary_big_endian")
        h.format = Format::BigEndian;
    else
        fail(path, "the PLY format " + quoted(w[1]) + " is unknown");

    // Every header line must be one of the forms below: the importer reads other lines in ways
    // of its own (a count out of a name, a property of no element), so they are refused.
    auto isName = [](const std::string& name) {
        return !name.empty() &&
               (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') &&
               std::all_of(name.begin(), name.end(), [](char c) {
                   return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
               });
    };
    bool ended = false;
    while (lines.next(line)) {
        w = words(line);
        if (w.empty() || isComment(w))
            continue;
        std::string at = "line " + std::to_string(lines.lines()) + " of the PLY header";
        if (w[0] == "end_header" && w.size() == 1) {
            ended = true;
            break;
        }
        if (w[0] == "element" && w.size() == 3 && isName(w[1])) {
            Element e;
            e.name = w[1];
            const std::string& count = w[2];
            if (count.find_first_not_of("0123456789") != std::string::npos || count.size() > 10 ||
                std::stoull(count) > 0xFFFFFFFFull)
                fail(path, at + " declares a bad count " + quoted(count) + " for element " +
                               quoted(e.name));
            e.count = std::stoull(count);
            h.elements.push_back(e);
        } else if (w[0] == "property" && !h.elements.empty() &&
                   ((w.size() == 5 && w[1] == "list") || (w.size() == 3 && w[1] != "list")) &&
                   isName(w.back())) {
            Property p;
            p.name = w.back();
            if (w[1] == "list") {
                p.list = true;
                p.count = typeOf(w[2]);
                p.item = typeOf(w[3]);
                if (p.count.size == 0 || p.item.size == 0 || p.count.kind == Kind::Real)
                    fail(path, at + ": the list property " + quoted(p.name) +
                                   " has an unknown or fractional type");
            } else {
                p.item = typeOf(w[1]);
                if (p.item.size == 0)
                    fail(path, at + ": the property " + quoted(p.name) + " has the unknown type " +
                                   quoted(w[1]));
            }
            h.elements.back().properties.push_back(p);
        } else {
            fail(path, at + " is not a comment, element, property or end_header line");
        }
    }
    if (!ended)
        fail(path, "the PLY header has no end_header line within its first " +
                       std::to_string(std::min(size, headerLimit)) + " bytes");
    h.bodyStart = lines.offset();
    // The importer sizes its vertex and face arrays by the first such element and writes the
    // instances of any later one into them too, past their end.
    int vertexElements = 0, faceElements = 0;
    for (const Element& e : h.elements) {
        vertexElements += e.name == "vertex";
        faceElements += e.name == "face" || e.name == "tristrips";
    }
    if (vertexElements > 1)
        fail(path, "the PLY header declares " + std::to_string(vertexElements) +
                       " 'vertex' elements; the importer reads one");
    if (faceElements > 1)
        fail(path, "the PLY header declares " + std::to_string(faceElements) +
                       " 'face' or 'tristrips' elements; the importer reads one");
    return h;
}

// Every element takes at least a few bytes: in binary its scalars and list lengths, in ASCII a
// digit and a separator per property.
void checkCounts(const std::string& path, const Header& h, std::uint64_t body) {
    std::uint64_t needed = 0;
    for (const Element& e : h.elements) {
        std::uint64_t per = 0;
        for (const Property& p : e.properties)
            per += h.format == Format::Ascii ? 2 : (p.list ? p.count.size : p.item.size);
        per = per == 0 ? 1 : per;
        if (e.count > body / per || needed > body - e.count * per)
            fail(path, "the PLY header declares " + std::to_string(e.count) + " " + quoted(e.name) +
                           " elements, more than the " + std::to_string(body) +
                           " bytes after the header can hold");
        needed += e.count * per;
    }
}

std::string listFault(const Element& e, std::uint64_t index, const Property& p,
                      std::uint64_t length, std::uint64_t left) {
    return e.name + " " + std::to_string(index) + ": the list " + quoted(p.name) + " declares " +
           std::to_string(length) + " entries, more than the " + std::to_string(left) +
           " bytes left can hold";
}

// The value's bytes as one unsigned number, most significant first.
std::uint64_t rawValue(const unsigned char* bytes, const Type& type, bool bigEndian) {
    std::uint64_t raw = 0;
    for (std::size_t b = 0; b < type.size; ++b) {
        std::size_t k = bigEndian ? b : type.size - 1 - b;
        raw = (raw << 8) | bytes[k];
    }
    return raw;
}

// The value of a float or double type from its raw bytes.
double realValue(std::uint64_t raw, const Type& type) {
    double v;
    if (type.size == 4) {
        std::uint32_t bits = static_cast<std::uint32_t>(raw);
        float f;
        std::memcpy(&f, &bits, 4);
        v = f;
    } else {
        std::memcpy(&v, &raw, 8);
    }
    return v;
}

// A list length as the importer converts it to an unsigned count: a negative one wraps.
std::uint64_t lengthOf(const unsigned char* bytes, const Type& type, bool bigEndian) {
    const std::uint64_t raw = rawValue(bytes, type, bigEndian);
    if (type.kind == Kind::Signed) {
        std::uint64_t sign = std::uint64_t(1) << (8 * type.size - 1);
        return (raw & sign) != 0 ? ~std::uint64_t(0) : raw;
    }
    if (type.kind == Kind::Real) {
        const double v = realValue(raw, type);
        if (!(v >= 0) || v >= 1.8e19)
            return ~std::uint64_t(0);
        return static_cast<std::uint64_t>(v);
    }
    return raw;
}

// A list length that the importer would wrap to a huge count, as the file holds it: "-1".
std::string shownLength(const unsigned char* bytes, const Type& type, bool bigEndian) {
    const std::uint64_t raw = rawValue(bytes, type, bigEndian);
    if (type.kind == Kind::Signed) {
        std::uint64_t sign = std::uint64_t(1) << (8 * type.size - 1);
        return std::to_string(static_cast<long long>(raw) - static_cast<long long>(sign << 1));
    }
    char text[32];
    std::snprintf(text, sizeof text, "%g", realValue(raw, type));
    return text;
}

// Walks a binary body, reading only the list lengths.
void checkBinaryLists(const std::string& path, const Header& h, std::uint64_t size) {
    ChunkedReader body(path, h.bodyStart);
    std::uint64_t at = h.bodyStart;
    for (const Element& e : h.elements) {
        bool hasList = false;
        std::uint64_t fixed = 0;
        for (const Property& p : e.properties) {
            hasList = hasList || p.list;
            fixed += p.item.size;
        }
        if (!hasList) {
            at += e.count * fixed; // bounded by checkCounts
            body.seek(at);
            continue;
        }
        for (std::uint64_t i = 0; i < e.count; ++i)
            for (const Property& p : e.properties) {
                if (!p.list) {
                    at += p.item.size;
                    body.seek(at);
                    continue;
                }
                unsigned char bytes[8] = {};
                if (!body.read(bytes, p.count.size))
                    fail(path, "the PLY file ends inside " + e.name + " " + std::to_string(i));
                bool big = h.format == Format::BigEndian;
                std::uint64_t length = lengthOf(bytes, p.count, big);
                if (length == ~std::uint64_t(0))
                    fail(path, e.name + " " + std::to_string(i) + ": the list " + quoted(p.name) +
                                   " has the count " + shownLength(bytes, p.count, big) +
                                   ", which is not a whole number of entries");
                at += p.count.size;
                std::uint64_t left = size - std::min(size, at);
                if (length > left / p.item.size)
                    fail(path, listFault(e, i, p, length, left));
                at += length * p.item.size;
                body.seek(at);
            }
    }
}

// An ASCII list length as the importer reads it: digits only, or it is refused.
std::uint64_t asciiLength(const std::string& token) {
    bool digits = !token.empty() && token.size() <= 19 &&
                  token.find_first_not_of("0123456789") == std::string::npos;
    return digits ? std::stoull(token) : ~std::uint64_t(0);
}

// Walks an ASCII body as the importer does, one line per element; a list length must fit in
// the bytes after it.
void checkAsciiLists(const std::string& path, std::ifstream& in, const Header& h,
                     std::uint64_t size) {
    in.clear();
    LineReader lines(in, h.bodyStart, size);
    std::string line;
    std::vector<std::string> w;
    for (const Element& e : h.elements) {
        bool hasList = std::any_of(e.properties.begin(), e.properties.end(),
                                   [](const Property& p) { return p.list; });
        for (std::uint64_t i = 0; i < e.count; ++i) {
            if (!lines.next(line))
                fail(path, "the ASCII PLY file ends inside " + e.name + " " + std::to_string(i) +
                               " of its " + std::to_string(e.count));
            wordsInto(line, w);
            if (!hasList) {
                for (std::size_t k = 0; k < w.size() && k < e.properties.size(); ++k)
                    if (!isNumber(w[k]))
                        fail(path, e.name + " " + std::to_string(i) + ": the property " +
                                       quoted(e.properties[k].name) + " is " + excerpt(w[k], 20) +
                                       ", which is not a number");
                continue;
            }
            if (isComment(w))
                fail(path, e.name + " " + std::to_string(i) +
                               ": a comment inside the PLY body is not read");
            std::size_t k = 0;
            for (const Property& p : e.properties) {
                if (k >= w.size())
                    break;
                if (!p.list) {
                    if (!isNumber(w[k]))
                        fail(path, e.name + " " + std::to_string(i) + ": the property " +
                                       quoted(p.name) + " is " + excerpt(w[k], 20) +
                                       ", which is not a number");
                    ++k;
                    continue;
                }
                if (asciiLength(w[k]) == ~std::uint64_t(0))
                    fail(path, e.name + " " + std::to_string(i) + ": the list " + quoted(p.name) +
                                   " has the count " + excerpt(w[k], 20) +
                                   ", which is not a whole number");
                std::uint64_t length = asciiLength(w[k++]);
                std::uint64_t left = size - std::min(size, lines.offset());
                if (length > left / 2 + w.size())
                    fail(path, listFault(e, i, p, length, left));
                for (std::uint64_t n = 0; n < length && k < w.size(); ++n, ++k)
                    if (!isNumber(w[k]))
                        fail(path, e.name + " " + std::to_string(i) + ": entry " +
                                       std::to_string(n) + " of the list " + quoted(p.name) +
                                       " is " + excerpt(w[k], 20) + ", which is not a number");
            }
        }
    }
}

} // namespace

void checkPly(const std::string& path, const std::string& head, std::uint64_t size) {
    std::ifstream in(path, std::ios::binary);
    Header h = parseHeader(path, in, size, head.size());
    // The binary body starts right after the line end of end_header; a CR there would leave
    // its place in doubt.
    if (h.format != Format::Ascii && head.substr(0, h.bodyStart).find('\r') != std::string::npos)
        fail(path, "the header of a binary PLY file must end its lines with LF alone");
    checkCounts(path, h, size - h.bodyStart);
    if (h.format == Format::Ascii)
        checkAsciiLists(path, in, h, size);
    else
        checkBinaryLists(path, h, size);
}

} // namespace ostrelg

#include "ply_precheck.h"

#include "args.h"
#include "chunked_reader.h"
#include "errors.h"
#include "import_errors.h"
#include "text_model_check.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace ostrelg {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw ToolError(quoted(path) + ": " + why);
}

std::size_t typeSize(const std::string& type) {
    static const struct {
        const char* name;
        std::size_t size;
    } types[] = {{"char", 1},  {"uchar", 1},   {"int8", 1},   {"uint8", 1},
                 {"short", 2}, {"ushort", 2},  {"int16", 2},  {"uint16", 2},
                 {"int", 4},   {"uint", 4},    {"int32", 4},  {"uint32", 4},
                 {"float", 4}, {"float32", 4}, {"double", 8}, {"float64", 8}};
    for (const auto& t : types)
        if (type == t.name)
            return t.size;
    return 0;
}

struct Property {
    std::string name;
    bool list = false;
    std::size_t countSize = 0; // lists: size of the count
    bool countSigned = false;  // lists: the count's type is a signed integer
    std::size_t size = 0;      // scalar size, or the size of one list item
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

Header parseHeader(const std::string& path, const std::string& head) {
    // end_header must be a line of its own: the importer reads on forever past one that is
    // part of another line.
    std::size_t end = std::string::npos;
    for (std::size_t at = head.find("\nend_header"); at != std::string::npos;
         at = head.find("\nend_header", at + 1)) {
        std::size_t after = at + 11;
        if (after == head.size() || head[after] == '\n' ||
            (head[after] == '\r' && (after + 1 == head.size() || head[after + 1] == '\n'))) {
            end = at + 1;
            break;
        }
    }
    if (end == std::string::npos)
        fail(path, "the PLY header has no end_header line within its first " +
                       std::to_string(head.size()) + " bytes");
    Header h;
    std::size_t newline = head.find('\n', end);
    h.bodyStart = newline == std::string::npos ? head.size() : newline + 1;

    std::istringstream lines(head.substr(0, end));
    std::string line;
    std::uint64_t number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word != "ply" && word != "format" && word != "comment" && word != "obj_info" &&
            word != "element" && word != "property" && !word.empty())
            fail(path, "PLY header line " + std::to_string(number) + " " + excerpt(line) +
                           " is not a header line (format, element, property or comment)");
        if (word == "format") {
            std::string format;
            words >> format;
            h.format = format == "ascii"               ? Format::Ascii
                       : format == "binary_big_endian" ? Format::BigEndian
                                                       : Format::LittleEndian;
        } else if (word == "element") {
            Element e;
            std::string count;
            words >> e.name >> count;
            if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos ||
                count.size() > 19)
                fail(path, "the PLY header declares a bad count '" + count + "' for element '" +
                               e.name + "'");
            e.count = std::stoull(count);
            h.elements.push_back(e);
        } else if (word == "property" && !h.elements.empty()) {
            Property p;
            std::string type;
            words >> type;
            if (type == "list") {
                std::string countType, itemType;
                words >> countType >> itemType;
                p.list = true;
                p.countSize = typeSize(countType);
                p.countSigned = countType == "char" || countType == "int8" ||
                                countType == "short" || countType == "int16" ||
                                countType == "int" || countType == "int32";
                p.size = typeSize(itemType);
                type = p.countSize == 0 ? countType : itemType;
            } else {
                p.size = typeSize(type);
            }
            words >> p.name;
            if (h.format != Format::Ascii && (p.size == 0 || (p.list && p.countSize == 0)))
                fail(path, "the PLY property '" + p.name + "' has the unknown type '" + type + "'");
            h.elements.back().properties.push_back(p);
        }
    }
    return h;
}

// Every element takes at least a few bytes: in binary its scalars and list counts, in ASCII a
// digit and a separator per property.
void checkCounts(const std::string& path, const Header& h, std::uint64_t body) {
    std::uint64_t needed = 0;
    for (const Element& e : h.elements) {
        std::uint64_t per = 0;
        for (const Property& p : e.properties)
            per += h.format == Format::Ascii ? 2 : (p.list ? p.countSize : p.size);
        per = per == 0 ? 1 : per;
        if (e.count > body / per || needed > body - e.count * per)
            fail(path, "the PLY header declares " + std::to_string(e.count) + " '" + e.name +
                           "' elements, more than the " + std::to_string(body) +
                           " bytes after the header can hold");
        needed += e.count * per;
    }
}

std::string listFault(const Element& e, std::uint64_t index, const Property& p,
                      std::uint64_t length, std::uint64_t left) {
    return e.name + " " + std::to_string(index) + ": the list '" + p.name + "' declares " +
           std::to_string(length) + " entries, more than the " + std::to_string(left) +
           " bytes left can hold";
}

// Walks a binary body, reading only the list lengths.
void checkBinaryLists(const std::string& path, const Header& h, std::uint64_t size) {
    ChunkedReader in(path, h.bodyStart);
    std::uint64_t at = h.bodyStart;
    for (const Element& e : h.elements) {
        bool hasList = false;
        std::uint64_t fixed = 0;
        for (const Property& p : e.properties) {
            hasList = hasList || p.list;
            fixed += p.size;
        }
        if (!hasList) {
            at += e.count * fixed; // bounded by checkCounts
            in.seek(at);
            continue;
        }
        for (std::uint64_t i = 0; i < e.count; ++i)
            for (const Property& p : e.properties) {
                if (!p.list) {
                    at += p.size;
                    in.seek(at);
                    continue;
                }
                unsigned char bytes[8] = {};
                if (!in.read(bytes, p.countSize))
                    fail(path, "the PLY file ends inside " + e.name + " " + std::to_string(i));
                std::uint64_t length = 0;
                for (std::size_t b = 0; b < p.countSize; ++b) {
                    std::size_t k = h.format == Format::BigEndian ? b : p.countSize - 1 - b;
                    length = (length << 8) | bytes[k];
                }
                at += p.countSize;
                std::uint64_t sign = std::uint64_t(1) << (8 * p.countSize - 1);
                if (p.countSigned && (length & sign) != 0)
                    fail(path, e.name + " " + std::to_string(i) + ": the list " + quoted(p.name) +
                                   " has the count " +
                                   std::to_string(static_cast<long long>(length) -
                                                  static_cast<long long>(sign << 1)) +
                                   ", which is negative");
                std::uint64_t left = size - std::min(size, at);
                if (length > left / p.size)
                    fail(path, listFault(e, i, p, length, left));
                at += length * p.size;
                in.seek(at);
            }
    }
}

// Walks an ASCII body token by token; a list length must fit in the bytes after it.
void checkAsciiLists(const std::string& path, const Header& h, std::uint64_t size) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(h.bodyStart));
    std::string token;
    for (const Element& e : h.elements) {
        for (std::uint64_t i = 0; i < e.count; ++i)
            for (const Property& p : e.properties) {
                if (!(in >> token))
                    fail(path, "the ASCII PLY file ends inside " + e.name + " " +
                                   std::to_string(i) + " of its " + std::to_string(e.count));
                if (!p.list) {
                    if (!isNumber(token))
                        fail(path, e.name + " " + std::to_string(i) + ": the property " +
                                       quoted(p.name) + " is " + excerpt(token, 20) +
                                       ", which is not a number");
                    continue;
                }
                bool digits = !token.empty() && token.size() <= 19 &&
                              token.find_first_not_of("0123456789") == std::string::npos;
                if (!digits)
                    fail(path, e.name + " " + std::to_string(i) + ": the list " + quoted(p.name) +
                                   " has the count " + excerpt(token, 20) +
                                   ", which is not a whole number");
                std::uint64_t length = std::stoull(token);
                // A short list cannot make the importer allocate much, and asking for the
                // position costs a system call: only a long one is held against the bytes left.
                if (length > 64) {
                    std::uint64_t left = size - std::min<std::uint64_t>(size, in.tellg());
                    if (length > left / 2)
                        fail(path, listFault(e, i, p, length, left));
                }
                for (std::uint64_t k = 0; k < length && in >> token; ++k)
                    if (!isNumber(token))
                        fail(path, e.name + " " + std::to_string(i) + ": entry " +
                                       std::to_string(k) + " of the list " + quoted(p.name) +
                                       " is " + excerpt(token, 20) + ", which is not a number");
            }
    }
}

} // namespace

void checkPly(const std::string& path, const std::string& head, std::uint64_t size) {
    Header h = parseHeader(path, head);
    checkCounts(path, h, size - h.bodyStart);
    if (h.format == Format::Ascii)
        checkAsciiLists(path, h, size);
    else
        checkBinaryLists(path, h, size);
}

} // namespace ostrelg

/*
 * Scans STL and OBJ files and throws a ToolError at the first fault found. checkStl decides
 * between the two kinds of STL from the start of the file and its size, then hands over to
 * checkBinaryStl, which does arithmetic on the header alone, or to checkAsciiStl, which reads the
 * text line by line. checkObj makes a single pass too, but leaves faces that name later vertices
 * to a test after the loop. Both text scans split lines with words, test numbers with isNumber and
 * describe the place with lineLabel.
 */
#include "text_model_check.h"

#include "args.h"
#include "errors.h"
#include "import_errors.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace ostrelg {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw ToolError(quoted(path) + ": " + why);
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// The files are read in binary mode, so a line ending in CR LF still carries its CR here; it is
// cut with the trailing spaces before the excerpt is taken. A blank line gives an empty excerpt.
std::string lineLabel(std::uint64_t line, const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == '\r' || trimmed.back() == ' '))
        trimmed.pop_back();
    std::size_t first = trimmed.find_first_not_of(" \t");
    return "line " + std::to_string(line) + " " +
           excerpt(first == std::string::npos ? "" : trimmed.substr(first));
}

void checkBinaryStl(const std::string& path, const std::string& head, std::uint64_t size) {
    if (size < 84)
        fail(path, "too short for a binary STL file (" + std::to_string(size) +
                       " bytes; its header alone takes 84)");
    // The count is little-endian in bytes 80 to 83, so 00 01 00 00 reads as 256. The caller's head
    // must hold at least 84 bytes whenever size does.
    std::uint64_t count = 0;
    for (int i = 0; i < 4; ++i)
        count |= std::uint64_t(static_cast<unsigned char>(head[80 + i])) << (8 * i);
    if (count == 0)
        fail(path, "the binary STL file declares no triangles");
    // Each triangle takes 50 bytes after the 84 of the header, so 2 triangles need 184. The count
    // has at most 32 bits, so the 64-bit product cannot overflow.
    std::uint64_t needed = 84 + 50 * count;
    if (needed > size)
        fail(path, "the binary STL file declares " + std::to_string(count) +
                       " triangles, which take " + std::to_string(needed) +
                       " bytes, but it has only " + std::to_string(size));
}

void checkAsciiStl(const std::string& path, std::uint64_t size) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::uint64_t number = 0, facets = 0, offset = 0;
    std::uint64_t facetLine = 0, corners = 0;
    bool inFacet = false;
    const char* kind = "an ASCII STL file (it starts with \"solid\")";
    while (std::getline(in, line)) {
        ++number;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // Where plain char is signed, bytes from 0x80 up would be negative and be taken for
            // control bytes below.
            unsigned char c = static_cast<unsigned char>(line[i]);
            // The importer tells ASCII from binary by the first 500 bytes of a longer file.
            if (c >= 0x80 && size >= 500 && offset + i < 500)
                fail(path,
                     std::string(kind) + " holds a byte that is not ASCII in its first 500, " +
                         "which makes it neither ASCII nor binary STL: " + lineLabel(number, line) +
                         " has " + escaped(line.substr(i, 1), 1) + " at column " +
                         std::to_string(i + 1));
            // A DOS end-of-file mark may close the text.
            bool lastMark = c == 0x1A && line.find_first_not_of('\x1A', i) == std::string::npos;
            if (c < 0x20 && c != '\t' && c != '\r' && !lastMark)
                fail(path, std::string(kind) + " holds a control byte: " + lineLabel(number, line) +
                               " has " + escaped(line.substr(i, 1), 1) + " at column " +
                               std::to_string(i + 1));
        }
        // getline drops the newline; adding it back keeps offset at the file position where the
        // next line starts.
        offset += line.size() + 1;
        std::vector<std::string> w = words(line);
        if (w.empty())
            continue;
        std::size_t first = 0;
        // Corners are judged when the facet closes, and the message uses facetLine to point at
        // where it began.
        if (w[0] == "endfacet") {
            if (inFacet && corners != 3)
                fail(path, "ASCII STL line " + std::to_string(facetLine) + ": facet " +
                               std::to_string(facets) + " has " + std::to_string(corners) +
                               " vertices, not 3");
            inFacet = false;
            continue;
        }
        if (w[0] == "facet") {
            ++facets;
            inFacet = true;
            facetLine = number;
            corners = 0;
            if (w.size() < 2 || w[1] != "normal")
                fail(path, "ASCII STL " + lineLabel(number, line) +
                               ": a facet starts with \"facet normal\" and 3 numbers");
            first = 2;
        } else if (w[0] == "vertex") {
            if (!inFacet)
                fail(path, "ASCII STL " + lineLabel(number, line) + ": a vertex outside a facet");
            ++corners;
            first = 1;
        } else {
            // Other lines, such as "outer loop" and "endloop", are passed over unchecked.
            continue;
        }
        // first is at most w.size() here, so the subtraction cannot wrap. "vertex 1 2" has 3
        // words, fewer than 1 + 3, and is reported as having got 2. Words after the third number
        // are ignored.
        if (w.size() < first + 3)
            fail(path, "ASCII STL " + lineLabel(number, line) + ": " + w[0] +
                           " needs 3 numbers, got " + std::to_string(w.size() - first));
        for (std::size_t k = first; k < first + 3; ++k)
            if (!isNumber(w[k]))
                fail(path, "ASCII STL " + lineLabel(number, line) + ": " + excerpt(w[k], 20) +
                               " is not a number");
    }
    if (facets == 0)
        fail(path, "the ASCII STL file holds no facets");
}

// The index of an OBJ face corner "i", "i/t", "i//n" or "i/t/n".
bool cornerIndex(const std::string& corner, long long& index) {
    // Only the part before the first slash counts: "7/2/5" and "7//5" both give 7. The limit of 18
    // characters keeps std::stoll within the range of long long, so it cannot throw.
    std::string first = corner.substr(0, corner.find('/'));
    if (first.empty() || first.size() > 18 ||
        first.find_first_not_of("0123456789", first[0] == '-' ? 1 : 0) != std::string::npos ||
        first == "-")
        return false;
    index = std::stoll(first);
    return true;
}

} // namespace

bool isNumber(const std::string& token) {
    // [+-] digits [. [digits]] or [+-] . digits, then [e [+-] digits]: decimal only, no
    // hexadecimal, no spelled-out infinities.
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, n = token.size();
    if (i < n && (token[i] == '+' || token[i] == '-'))
        ++i;
    std::size_t whole = i;
    while (i < n && digit(token[i]))
        ++i;
    // Digits on either side of the point are enough, so "5." and ".5" pass while "." fails.
    bool digits = i > whole;
    if (i < n && token[i] == '.') {
        std::size_t fraction = ++i;
        while (i < n && digit(token[i]))
            ++i;
        digits = digits || i > fraction;
    }
    if (!digits)
        return false;
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-'))
            ++i;
        // An exponent mark needs at least one digit after its optional sign, so "1e" and "1e+"
        // fail.
        std::size_t exponent = i;
        while (i < n && digit(token[i]))
            ++i;
        if (i == exponent)
            return false;
    }
    // Anything left over fails the token: "0x10" stops at the x, with i = 1 and n = 4.
    return i == n;
}

void checkStl(const std::string& path, const std::string& head, std::uint64_t size) {
    std::uint64_t count = 0;
    if (size >= 84)
        for (int i = 0; i < 4; ++i)
            count |= std::uint64_t(static_cast<unsigned char>(head[80 + i])) << (8 * i);
    // A count of 12 matches a file of exactly 84 + 50 * 12 = 684 bytes. In a text file these four
    // bytes are characters: four spaces would read as 538976288 triangles, far more than a file of
    // ordinary size holds.
    bool binarySize = size >= 84 && 84 + 50 * count == size;
    std::size_t text = head.find_first_not_of(" \t\r\n");
    bool solid = text != std::string::npos && head.compare(text, 5, "solid") == 0;
    // Many binary files start with "solid" too; their size tells them apart.
    if (solid && !binarySize)
        checkAsciiStl(path, size);
    else
        checkBinaryStl(path, head, size);
}

void checkObj(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::uint64_t number = 0;
    long long vertices = 0, largest = 0;
    std::string largestAt; // the line of the largest vertex number
    bool faces = false;
    while (std::getline(in, line)) {
        ++number;
        // The blank after the first letter keeps "vn" and "vt" lines from being taken for
        // vertices.
        if (line.size() < 2 || (line[1] != ' ' && line[1] != '\t'))
            continue;
        if (line[0] == 'v') {
            std::vector<std::string> w = words(line);
            if (w.size() < 4)
                fail(path, "OBJ " + lineLabel(number, line) + ": a vertex needs 3 numbers, got " +
                               std::to_string(w.size() - 1));
            for (std::size_t k = 1; k < 4; ++k)
                if (!isNumber(w[k]))
                    fail(path, "OBJ " + lineLabel(number, line) + ": " + excerpt(w[k], 20) +
                                   " is not a number");
            ++vertices;
        } else if (line[0] == 'f') {
            std::vector<std::string> w = words(line);
            // With 4 vertices read so far, -4 passes because 4 - 4 = 0, and -5 fails because 4 - 5
            // is negative. 0 fails at once, as numbering starts at 1.
            for (std::size_t k = 1; k < w.size(); ++k) {
                long long index = 0;
                if (!cornerIndex(w[k], index))
                    fail(path, "OBJ " + lineLabel(number, line) + ": " + excerpt(w[k], 20) +
                                   " is not a vertex number");
                // A negative number counts back from the vertices so far; a positive one may
                // name a vertex that comes later.
                if (index == 0 || (index < 0 && vertices + index < 0))
                    fail(path, "OBJ " + lineLabel(number, line) + ": the face uses vertex " +
                                   std::to_string(index) + ", but " + std::to_string(vertices) +
                                   " vertices come before it");
                // The vertex total is known only after the last line, so the largest index is kept
                // with its label. If that one is in range, the smaller ones are too.
                if (index > largest) {
                    largest = index;
                    largestAt = lineLabel(number, line);
                }
            }
            // A face needs three corners, hence four words; "f 1 2" has its corners checked but
            // does not count as a face.
            faces = faces || w.size() >= 4;
        }
    }
    if (!faces)
        fail(path, "the OBJ file holds no faces (points and lines are not imported)");
    if (largest > vertices)
        fail(path, "OBJ " + largestAt + ": the face uses vertex " + std::to_string(largest) +
                       " of " + std::to_string(vertices));
}

} // namespace ostrelg

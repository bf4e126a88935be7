/*
 * Checks a glTF file, text or binary, so that the import library is not handed offsets, indices or
 * nesting that lead outside the data. GltfCheck loads the JSON and the buffers, and each step then
 * relies on the one before: views are measured against the loaded buffers, accessors against the
 * views, and mesh indices against the accessor counts. The node hierarchy comes last and needs the
 * JSON alone. The first problem found ends the run as a ToolError that names the file. On success
 * the answer is the file's size plus the declared bytes of its buffers.
 */
#include "gltf_precheck.h"

#include "args.h"
#include "errors.h"
#include "model_io.h"

#include <ostrel/format.h>

#include <assimp/IOStream.hpp>

#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <vector>

namespace ostrelg {

namespace {

using json = nlohmann::json;

// The import library's JSON reader recurses: a deep file must not reach it.
constexpr int maxJsonDepth = 64;
// Deeper node hierarchies are refused by the import as well.
constexpr std::uint64_t maxNodeDepth = OSTREL::format::limits::maxDepth;

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw ToolError(quoted(path) + ": " + why);
}

// Shifts put the lowest byte first whatever the byte order of the machine, so 02 00 00 00 reads as
// 2. The casts to unsigned char keep bytes from 0x80 up from being sign-extended. The caller must
// make sure that at + 3 lies inside bytes.
std::uint32_t little32(const std::string& bytes, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(bytes[at])) |
           (std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 8) |
           (std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(bytes[at + 3])) << 24);
}

// Reads exactly size bytes. A file that has become shorter since its size was taken fails on the
// count read; bytes beyond size are left out.
std::string readAll(const std::string& path, std::uint64_t size) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(size, '\0');
    in.read(&bytes[0], static_cast<std::streamsize>(size));
    if (static_cast<std::uint64_t>(in.gcount()) != size)
        fail(path, "cannot be read");
    return bytes;
}

// Accepts both the standard alphabet and the URL one, where '-' and '_' replace '+' and '/'. The
// padding '=' and any other character give -1.
int base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+' || c == '-')
        return 62;
    if (c == '/' || c == '_')
        return 63;
    return -1;
}

std::string decodeBase64(const std::string& text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int have = 0;
    // Each character adds six bits, and a byte is taken off the top once eight are there. For
    // "TQ==" the values 19 and 16 make 1232 in 12 bits; shifted right by 4 that is 77, the letter
    // M. The padding is passed over and the 4 bits left are dropped. Old bits pushed out of the
    // top of bits have already been written.
    for (unsigned char c : text) {
        int v = base64Value(c);
        if (v < 0)
            continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        have += 6;
        if (have >= 8) {
            have -= 8;
            out += static_cast<char>((bits >> have) & 0xFF);
        }
    }
    return out;
}

std::string percentDecoded(const std::string& uri) {
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        // Decodes in one pass, so "a%20b" gives "a b" and "%2520" gives "%20", not a space. A '%'
        // without two hex digits after it is copied as it stands.
        if (uri[i] == '%' && i + 2 < uri.size() &&
            std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
            out += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

// Holds the state of one check. run() appends to buffers_ and counts_, so an object is good for a
// single run.
class GltfCheck {
public:
    GltfCheck(const std::string& path, std::uint64_t size, bool binary)
        : path_(path), size_(size), binary_(binary) {}

    std::uint64_t run() {
        std::string bytes = readAll(path_, size_);
        std::string text = binary_ ? splitContainer(bytes) : bytes;
        parse(text);
        // On an array or a number find() just answers end(), and the file would be reported as
        // having no version instead.
        if (!doc_.is_object())
            fail(path_, "the glTF file is not a JSON object");
        checkVersion();
        checkBuffers();
        checkViews();
        checkAccessors();
        checkMeshes();
        checkNodes();
        // Bytes embedded in the file, as a BIN chunk or a data URI, are counted twice: once in the
        // file's size and once as a buffer.
        return size_ + bufferBytes_;
    }

private:
    [[noreturn]] void fault(const std::string& why) const { fail(path_, why); }

    // Answers the JSON text and keeps the BIN chunk, if there is one, in bin_ for checkBuffers.
    std::string splitContainer(const std::string& bytes) {
        // The file header takes 12 bytes and the first chunk's header 8. All the fixed offsets
        // read below lie within these 20.
        if (bytes.size() < 20)
            fault("too short for a binary glTF file");
        std::uint32_t version = little32(bytes, 4), length = little32(bytes, 8);
        if (version != 2)
            fault("binary glTF version " + std::to_string(version) + " is not supported (only 2)");
        // The lower bound keeps length - 20 below from wrapping; the upper bound lets the later
        // tests use length in place of the real size.
        if (length < 20 || length > bytes.size())
            fault("the binary glTF header declares " + std::to_string(length) +
                  " bytes, but the file has only " + std::to_string(bytes.size()));
        std::uint32_t jsonLength = little32(bytes, 12);
        // These are the letters JSON read lowest byte first; the constant for the second chunk is
        // BIN and a zero byte in the same way.
        if (little32(bytes, 16) != 0x4E4F534A)
            fault("the first chunk of the binary glTF file is not its JSON");
        if (jsonLength > length - 20)
            fault("the JSON chunk declares " + std::to_string(jsonLength) +
                  " bytes, more than the file holds");
        // Computed in 64 bits so that next + 8 cannot wrap. With length 60 and 20 bytes of JSON,
        // next is 40 and the BIN chunk may hold at most 60 - 40 - 8 = 12 bytes.
        std::uint64_t next = 20 + std::uint64_t(jsonLength);
        if (next + 8 <= length && little32(bytes, next + 4) == 0x004E4942) {
            std::uint64_t binLength = little32(bytes, next);
            if (binLength > length - next - 8)
                fault("the BIN chunk declares " + std::to_string(binLength) +
                      " bytes, more than the file holds");
            bin_ = bytes.substr(next + 8, binLength);
            // Tells an empty BIN chunk from none at all, which the size of bin_ could not.
            hasBin_ = true;
        }
        return bytes.substr(20, jsonLength);
    }

    void parse(const std::string& text) {
        // The callback runs during parsing, so a file that nests too deep is given up at that
        // point. The ToolError it throws is no json::exception and passes the catch below with its
        // own message.
        auto callback = [&](int depth, json::parse_event_t, json&) {
            if (depth > maxJsonDepth)
                fault("its JSON nests deeper than " + std::to_string(maxJsonDepth) + " levels");
            return true;
        };
        try {
            doc_ = json::parse(text, callback);
        } catch (const json::exception& e) {
            fault(std::string("is not valid glTF JSON: ") + e.what());
        }
    }

    // A non-negative whole number at key, or fallback when absent.
    std::uint64_t count(const json& object, const char* key, const std::string& subject,
                        std::uint64_t fallback = 0) const {
        auto it = object.find(key);
        if (it == object.end())
            return fallback;
        // The parser stores a literal as unsigned only if it is whole, has no minus sign and fits
        // in 64 bits. So -1 and 3.0 are both refused, as is a number too large for the type.
        if (!it->is_number_unsigned())
            fault(subject + ": '" + key + "' is not a non-negative whole number");
        return it->get<std::uint64_t>();
    }

    const json& array(const char* key) const {
        // Static because a reference to it is returned. A missing top-level array thus acts as one
        // of size 0, and any reference into it is refused.
        static const json empty = json::array();
        auto it = doc_.find(key);
        if (it == doc_.end())
            return empty;
        if (!it->is_array())
            fault(std::string("'") + key + "' is not an array");
        return *it;
    }

    // An index into the top-level array key, checked.
    std::uint64_t reference(const json& object, const char* key, const char* into,
                            const std::string& subject) const {
        // The fallback is the largest value, which no array size exceeds, so a missing key fails
        // the range test too. An index answered from here can be used without another test.
        std::uint64_t i = count(object, key, subject, ~std::uint64_t(0));
        if (i >= array(into).size())
            fault(subject + ": '" + key + "' refers to " + into + " " + std::to_string(i) + " of " +
                  std::to_string(array(into).size()));
        return i;
    }

    void checkVersion() {
        auto asset = doc_.find("asset");
        // Stays empty when asset or its version is missing or not a string, and an empty version
        // is refused below.
        std::string version;
        if (asset != doc_.end() && asset->is_object()) {
            auto v = asset->find("version");
            if (v != asset->end() && v->is_string())
                version = v->get<std::string>();
        }
        if (version.empty() || version[0] != '2')
            fault("glTF version '" + version + "' is not supported (only 2.0)");
    }

    void checkBuffers() {
        const json& buffers = array("buffers");
        ModelFolderIO io(path_);
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            const json& b = buffers[i];
            std::string subject = "buffer " + std::to_string(i);
            if (!b.is_object())
                fault(subject + " is not an object");
            std::uint64_t length = count(b, "byteLength", subject);
            std::string data;
            auto uri = b.find("uri");
            if (uri == b.end()) {
                // Only the first buffer of a binary file may go without a 'uri'; its bytes are
                // those of the BIN chunk.
                if (!binary_ || i != 0 || !hasBin_)
                    fault(subject + " has no data (no 'uri' and no BIN chunk)");
                data = bin_;
            } else if (!uri->is_string()) {
                fault(subject + ": 'uri' is not a string");
            } else if (uri->get<std::string>().compare(0, 5, "data:") == 0) {
                const std::string& text = uri->get_ref<const std::string&>();
                std::size_t comma = text.find(',');
                // Searching backwards from the first comma confines the match to the part before
                // the data, so ";base64" inside the payload does not count.
                if (comma == std::string::npos || text.rfind(";base64", comma) == std::string::npos)
                    fault(subject + ": only base64 data URIs are read");
                data = decodeBase64(text.substr(comma + 1));
            } else {
                data = readBuffer(io, percentDecoded(uri->get<std::string>()), subject, length);
            }
            // This must come before the resize, which would otherwise fill missing bytes with
            // zeros.
            if (length > data.size())
                fault(subject + " declares " + std::to_string(length) +
                      " bytes, but its data has " + std::to_string(data.size()));
            // Data may be longer than declared, for instance by padding at the end of a chunk. It
            // is cut so that views are measured against the declared length.
            data.resize(length);
            bufferBytes_ += length;
            // Every buffer is either added or ends the check, so positions in buffers_ match the
            // indices in the file.
            buffers_.push_back(std::move(data));
        }
    }

    // A buffer's file: inside the model's folder, regular, read through the same rules as the
    // import library's reads.
    std::string readBuffer(ModelFolderIO& io, const std::string& uri, const std::string& subject,
                           std::uint64_t length) {
        // The folder keeps its final slash: for "models/a.gltf" it is "models/", and "a.bin"
        // becomes "models/a.bin". A path without a slash gives an empty folder. A uri that starts
        // with '/' is passed on unchanged, for io to accept or refuse.
        std::string folder = path_.find('/') == std::string::npos
                                 ? std::string()
                                 : path_.substr(0, path_.find_last_of('/') + 1);
        std::string file = !uri.empty() && uri[0] == '/' ? uri : folder + uri;
        std::unique_ptr<Assimp::IOStream> stream(io.Open(file.c_str(), "rb"));
        if (!stream) {
            // A reason from io means that its rules turned the file down; without one the file
            // could not be opened.
            if (!io.refusedBecause().empty())
                fault(subject + " refers to " + quoted(uri) + ", which is " + io.refusedBecause());
            fault(subject + ": its file " + quoted(uri) + " cannot be read");
        }
        std::uint64_t have = stream->FileSize();
        // Compared before the string is allocated, so a huge declared length does not cost that
        // much memory.
        if (length > have)
            fault(subject + " declares " + std::to_string(length) + " bytes, but its file " +
                  quoted(uri) + " has " + std::to_string(have));
        std::string data(length, '\0');
        // With an item size of 1 the answer of Read is a number of bytes, so anything below length
        // is a short read.
        if (length > 0 && stream->Read(&data[0], 1, length) != length)
            fault(subject + ": its file " + quoted(uri) + " cannot be read");
        return data;
    }

    void checkViews() {
        const json& views = array("bufferViews");
        for (std::size_t i = 0; i < views.size(); ++i) {
            const json& v = views[i];
            std::string subject = "buffer view " + std::to_string(i);
            if (!v.is_object())
                fault(subject + " is not an object");
            std::uint64_t b = reference(v, "buffer", "buffers", subject);
            std::uint64_t offset = count(v, "byteOffset", subject);
            std::uint64_t length = count(v, "byteLength", subject);
            std::uint64_t stride = count(v, "byteStride", subject);
            if (stride > 252)
                fault(subject + ": byteStride " + std::to_string(stride) + " is above 252");
            std::uint64_t have = buffers_[b].size();
            // Written as a subtraction because offset + length could wrap around. With 100 bytes
            // and offset 90, 10 remain and a length of 20 is refused. The first test keeps have -
            // offset from going below zero.
            if (offset > have || length > have - offset)
                fault(subject + " covers bytes " + std::to_string(offset) + " to " +
                      std::to_string(offset + length) + " of buffer " + std::to_string(b) +
                      ", which has " + std::to_string(have));
        }
    }

    // Zero stands for a type that is not known; checkAccessors turns it into a fault.
    static std::uint64_t componentBytes(std::uint64_t type) {
        switch (type) {
        case 5120:
        case 5121:
            return 1;
        case 5122:
        case 5123:
            return 2;
        case 5125:
        case 5126:
            return 4;
        default:
            return 0;
        }
    }

    static std::uint64_t components(const std::string& type) {
        // A VEC3 has 3 parts, so with 4-byte components one element takes 12 bytes. An unknown
        // name gives 0.
        const struct {
            const char* name;
            std::uint64_t n;
        } types[] = {{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4},
                     {"MAT2", 4},   {"MAT3", 9}, {"MAT4", 16}};
        for (const auto& t : types)
            if (type == t.name)
                return t.n;
        return 0;
    }

    // The bytes of view from offset on, after checking that count items of itemBytes, stride
    // apart, fit in them.
    std::string_view span(std::uint64_t view, std::uint64_t offset, std::uint64_t items,
                          std::uint64_t itemBytes, std::uint64_t stride,
                          const std::string& subject) const {
        // The caller must have checked view with reference(), and checkViews must have passed; the
        // buffer index and the view's range are taken here without another test.
        const json& v = array("bufferViews")[view];
        std::uint64_t viewOffset = count(v, "byteOffset", subject);
        std::uint64_t viewLength = count(v, "byteLength", subject);
        std::uint64_t b = count(v, "buffer", subject);
        // A stride of 0 means packed items. itemBytes must not be 0, as stride is a divisor below;
        // the callers refuse such sizes first.
        stride = stride == 0 ? itemBytes : stride;
        // The last item needs only its own bytes, not a full stride. Three 12-byte items at stride
        // 16 take 2 * 16 + 12 = 44 bytes and fit in a view of 44; for a fourth, 3 exceeds 44 / 16
        // = 2. That division comes first so that the product after it cannot overflow.
        bool fits = offset <= viewLength &&
                    (items == 0 || ((items - 1) <= (viewLength - offset) / stride &&
                                    (items - 1) * stride + itemBytes <= viewLength - offset));
        if (!fits)
            fault(subject + ": " + std::to_string(items) + " items of " +
                  std::to_string(itemBytes) + " bytes from byte " + std::to_string(offset) +
                  " do not fit in buffer view " + std::to_string(view) + " (" +
                  std::to_string(viewLength) + " bytes)");
        // Points into buffers_ without copying, so it holds only while that buffer is left alone.
        // It runs to the end of the view, past the last item if there is room.
        return std::string_view(buffers_[b]).substr(viewOffset + offset, viewLength - offset);
    }

    // Puts the lowest byte first: 2C 01 at size 2 is 44 + 256 = 300. The caller makes sure that
    // size bytes from at on exist.
    static std::uint64_t readIndex(std::string_view bytes, std::uint64_t at, std::uint64_t size) {
        std::uint64_t v = 0;
        for (std::uint64_t k = 0; k < size; ++k)
            v |= std::uint64_t(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
        return v;
    }

    void checkAccessors() {
        const json& accessors = array("accessors");
        for (std::size_t i = 0; i < accessors.size(); ++i) {
            const json& a = accessors[i];
            std::string subject = "accessor " + std::to_string(i);
            if (!a.is_object())
                fault(subject + " is not an object");
            std::uint64_t componentType = count(a, "componentType", subject);
            auto type = a.find("type");
            std::uint64_t parts =
                type != a.end() && type->is_string() ? components(type->get<std::string>()) : 0;
            // The product is 0 if either factor is unknown, so one test covers both.
            std::uint64_t element = componentBytes(componentType) * parts;
            if (element == 0)
                fault(subject + " has an unknown componentType or type");
            std::uint64_t n = count(a, "count", subject);
            std::uint64_t offset = count(a, "byteOffset", subject);
            // Both ways bound the count. In a model of 1000 bytes in total, an accessor without a
            // view may claim 8000 bytes: 666 elements of 12 bytes (7992) pass and 667 (8004) do
            // not. Testing n alone first keeps n * element from overflowing.
            if (a.contains("bufferView")) {
                std::uint64_t view = reference(a, "bufferView", "bufferViews", subject);
                std::uint64_t stride = count(array("bufferViews")[view], "byteStride", subject);
                // Called for its range check; the bytes themselves are not needed here.
                span(view, offset, n, element, stride, subject);
            } else if (n > bufferBytes_ + size_ || n * element > 8 * (bufferBytes_ + size_)) {
                // Without a view the accessor is zeros, filled in by sparse values at most: its
                // size is bounded by the bytes there are.
                fault(subject + " declares " + std::to_string(n) +
                      " elements without a buffer view, more than the model's " +
                      std::to_string(bufferBytes_ + size_) + " bytes can fill");
            }
            // One entry per accessor, in file order, so that checkMeshes can look counts up by
            // accessor index.
            counts_.push_back(n);
            auto sparse = a.find("sparse");
            if (sparse != a.end())
                checkSparse(*sparse, n, element, subject + " (sparse)");
        }
    }

    void checkSparse(const json& sparse, std::uint64_t n, std::uint64_t element,
                     const std::string& subject) {
        if (!sparse.is_object())
            fault(subject + " is not an object");
        std::uint64_t items = count(sparse, "count", subject);
        // For an accessor of 0 elements no count passes, so it cannot have a sparse part.
        if (items == 0 || items > n)
            fault(subject + ": count " + std::to_string(items) + " is not from 1 to " +
                  std::to_string(n));
        auto indices = sparse.find("indices");
        auto values = sparse.find("values");
        if (indices == sparse.end() || !indices->is_object() || values == sparse.end() ||
            !values->is_object())
            fault(subject + " lacks its indices or values");
        std::uint64_t indexType = count(*indices, "componentType", subject);
        // componentBytes knows more types than may serve as an index, so the three unsigned ones
        // are picked out first.
        std::uint64_t indexBytes = indexType == 5121 || indexType == 5123 || indexType == 5125
                                       ? componentBytes(indexType)
                                       : 0;
        if (indexBytes == 0)
            fault(subject + ": the index componentType " + std::to_string(indexType) +
                  " is not an unsigned integer type");
        // The stride of 0 has both the indices and the values read as packed, whatever their views
        // say.
        std::string_view index = span(reference(*indices, "bufferView", "bufferViews", subject),
                                      count(*indices, "byteOffset", subject), items, indexBytes, 0,
                                      subject + " indices");
        span(reference(*values, "bufferView", "bufferViews", subject),
             count(*values, "byteOffset", subject), items, element, 0, subject + " values");
        // span() has made sure that all items * indexBytes bytes are there, so readIndex stays
        // inside index.
        for (std::uint64_t k = 0; k < items; ++k) {
            std::uint64_t at = readIndex(index, k * indexBytes, indexBytes);
            if (at >= n)
                fault(subject + ": index " + std::to_string(k) + " is " + std::to_string(at) +
                      ", out of range for " + std::to_string(n) + " elements");
        }
    }

    // The indices of a primitive must name its vertices; the importer would read past them.
    void checkMeshes() {
        const json& meshes = array("meshes");
        const json& accessors = array("accessors");
        for (std::size_t m = 0; m < meshes.size(); ++m) {
            const json& mesh = meshes[m];
            // For a mesh that is no object the iterator is only a placeholder: the next test stops
            // at is_object() before looking at it. The attributes below are handled the same way.
            auto primitives = mesh.is_object() ? mesh.find("primitives") : mesh.end();
            if (!mesh.is_object() || primitives == mesh.end() || !primitives->is_array())
                fault("mesh " + std::to_string(m) + " has no primitives array");
            for (std::size_t p = 0; p < primitives->size(); ++p) {
                const json& prim = (*primitives)[p];
                std::string subject =
                    "mesh " + std::to_string(m) + " primitive " + std::to_string(p);
                auto attributes = prim.is_object() ? prim.find("attributes") : prim.end();
                if (!prim.is_object() || attributes == prim.end() || !attributes->is_object())
                    fault(subject + " has no attributes");
                // Without a POSITION attribute the limit stays at the largest value, which an
                // index of at most four bytes cannot reach.
                std::uint64_t vertices = ~std::uint64_t(0);
                for (auto it = attributes->begin(); it != attributes->end(); ++it) {
                    // This test also guards counts_, which has exactly one entry per accessor once
                    // checkAccessors has passed.
                    if (!it->is_number_unsigned() || it->get<std::uint64_t>() >= accessors.size())
                        fault(subject + ": attribute '" + it.key() + "' names no accessor");
                    if (it.key() == "POSITION")
                        vertices = counts_[it->get<std::uint64_t>()];
                }
                if (prim.contains("indices"))
                    checkIndexValues(reference(prim, "indices", "accessors", subject), vertices,
                                     subject);
            }
        }
    }

    void checkIndexValues(std::uint64_t accessor, std::uint64_t vertices,
                          const std::string& subject) {
        const json& a = array("accessors")[accessor];
        std::uint64_t type = count(a, "componentType", subject);
        std::uint64_t bytes =
            type == 5121 || type == 5123 || type == 5125 ? componentBytes(type) : 0;
        // checkAccessors has already refused an accessor whose type is not a string, so value()
        // finds one it can convert.
        if (bytes == 0 || a.value("type", "") != "SCALAR")
            fault(subject + ": its indices are not unsigned integer scalars");
        if (!a.contains("bufferView") || a.contains("sparse"))
            return; // zeros, or sparse indices already checked against their accessor
        std::uint64_t view = count(a, "bufferView", subject);
        std::uint64_t stride = count(array("bufferViews")[view], "byteStride", subject);
        // The same rule as in span(), repeated because the loop below steps through the bytes
        // itself.
        stride = stride == 0 ? bytes : stride;
        std::uint64_t n = counts_[accessor];
        std::string_view data =
            span(view, count(a, "byteOffset", subject), n, bytes, stride, subject);
        for (std::uint64_t k = 0; k < n; ++k) {
            // Interleaved indices are stepped over by stride: at stride 4 with 2-byte indices, k =
            // 3 reads bytes 12 and 13. The last read ends at (n - 1) * stride + bytes, which
            // span() has checked.
            std::uint64_t v = readIndex(data, k * stride, bytes);
            if (v >= vertices)
                fault(subject + ": index " + std::to_string(k) + " is vertex " + std::to_string(v) +
                      " of " + std::to_string(vertices));
        }
    }

    // Every node has at most one parent and no node is its own ancestor.
    void checkNodes() {
        const json& nodes = array("nodes");
        // The largest value marks a node that has no parent yet.
        std::vector<std::uint64_t> parent(nodes.size(), ~std::uint64_t(0));
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const json& node = nodes[i];
            std::string subject = "node " + std::to_string(i);
            if (!node.is_object())
                fault(subject + " is not an object");
            if (node.contains("mesh"))
                reference(node, "mesh", "meshes", subject);
            auto children = node.find("children");
            if (children == node.end())
                continue;
            if (!children->is_array())
                fault(subject + ": 'children' is not an array");
            for (const json& c : *children) {
                if (!c.is_number_unsigned() || c.get<std::uint64_t>() >= nodes.size())
                    fault(subject + " has a child that is no node");
                std::uint64_t child = c.get<std::uint64_t>();
                // A child listed twice by the same node is refused too, because its parent is
                // already set the second time. The second test catches a node that lists itself.
                if (parent[child] != ~std::uint64_t(0) || child == i)
                    fault("node " + std::to_string(child) + " has more than one parent");
                parent[child] = i;
            }
        }
        // The importer walks the hierarchy by recursion: it must be shallow, and without cycles.
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            std::uint64_t steps = 0;
            // Climbs from each node to its root. In a cycle there is no root to reach, so the
            // steps run past the limit and the climb ends as a fault. The limit also bounds the
            // work to maxNodeDepth steps for each node.
            for (std::uint64_t at = parent[i]; at != ~std::uint64_t(0); at = parent[at])
                if (++steps > maxNodeDepth)
                    fault("node " + std::to_string(i) + " lies deeper than " +
                          std::to_string(maxNodeDepth) + " levels, or is its own ancestor");
        }
        const json& scenes = array("scenes");
        for (std::size_t s = 0; s < scenes.size(); ++s) {
            auto list = scenes[s].is_object() ? scenes[s].find("nodes") : scenes[s].end();
            // A scene without a 'nodes' list is accepted as having no nodes.
            if (!scenes[s].is_object() || list == scenes[s].end())
                continue;
            if (!list->is_array())
                fault("scene " + std::to_string(s) + ": 'nodes' is not an array");
            for (const json& n : *list)
                if (!n.is_number_unsigned() || n.get<std::uint64_t>() >= nodes.size())
                    fault("scene " + std::to_string(s) + " names a node that does not exist");
        }
    }

    std::string path_;
    std::uint64_t size_;
    bool binary_;
    // Set by parse() and not changed afterwards; array() hands out references into it.
    json doc_;
    std::string bin_;
    bool hasBin_ = false;
    std::vector<std::string> buffers_;
    // The sum of the declared lengths. checkAccessors uses it as a bound, so it must be complete
    // before that step.
    std::uint64_t bufferBytes_ = 0;
    std::vector<std::uint64_t> counts_;
};

} // namespace

// The caller decides whether the file is read as binary or as plain JSON. Each call starts from a
// fresh GltfCheck, and the loaded buffers are freed when it returns.
std::uint64_t checkGltf(const std::string& path, std::uint64_t size, bool binary) {
    return GltfCheck(path, size, binary).run();
}

} // namespace ostrelg

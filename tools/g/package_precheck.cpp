/*
 * Vets a zip-based 3MF package before the importer opens it. The central directory is read into a
 * list of entries, and each declared size is weighed against what its compressed bytes could hold.
 * The relationships part is then unpacked to learn the name of the root model part, and that part
 * is streamed block by block through a tag counter. Refusals are thrown as ToolError, while
 * packages the importer can refuse by itself return early with the plain file size. The steps
 * share no open stream: each read opens the path again and relies on the file size passed in.
 */
#include "package_precheck.h"

#include "args.h"
#include "errors.h"

#include <ostrel/format.h>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <vector>

namespace ostrelg {

namespace {

// Deflate cannot expand data by more than about 1032 to 1.
constexpr std::uint64_t maxDeflateRatio = 1032;
// The relationships part is a few hundred bytes; a larger one is not read.
constexpr std::uint64_t maxRelsBytes = 1 << 20;

// One record of the central directory. Sizes and offsets are 32 bits in the file but held in 64,
// so that sums and products of them do not wrap. nameLength is the length the directory states,
// kept for the comparison with the local header.
struct Entry {
    std::string name;
    std::uint32_t method = 0;
    std::uint64_t packed = 0, unpacked = 0, localOffset = 0;
    std::uint32_t crc = 0, flags = 0;
    std::size_t nameLength = 0;
};

// An identifier compared whole, case included, with the Type attribute of a relationship; nothing
// is fetched from it.
const char* rootRelationshipType = "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";

// Being noreturn, it lets the code after a failed test count on that test having passed.
[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw ToolError(quoted(path) + ": " + why);
}

// Zip numbers are little-endian. The caller must have made sure that two bytes are there.
std::uint32_t little16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
// The top byte is made unsigned before its shift, since 0x80 or more shifted by 24 does not fit a
// signed int. The bytes 50 4b 05 06 give 0x06054b50.
std::uint32_t little32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

// Reads up to length bytes from offset. The buffer is allocated before anything is read, so
// callers pass a length that is small or already held against the file size. A short or failed
// read throws nothing; it shows only as a smaller result.
std::vector<unsigned char> readRange(const std::string& path, std::uint64_t offset,
                                     std::uint64_t length) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<unsigned char> bytes(length);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The central directory lists every entry with its sizes; the entries themselves are not read.
std::vector<Entry> readDirectory(const std::string& path, std::uint64_t size) {
    // The end record has 22 fixed bytes and then a comment whose length is a 16-bit number, so it
    // must begin within the last 65,557 bytes of the file.
    const std::uint64_t eocdSize = 22, maxComment = 0xFFFF;
    if (size < eocdSize)
        fail(path, "too short for a 3MF package (a zip archive)");
    // For a file of 100,000 bytes the tail starts at 100,000 - 22 - 65,535 = 34,443; a file
    // shorter than the window is read from 0.
    std::uint64_t tailStart = size > eocdSize + maxComment ? size - eocdSize - maxComment : 0;
    std::vector<unsigned char> tail = readRange(path, tailStart, size - tailStart);
    std::size_t eocd = std::string::npos;
    // Searches backwards from the last place where a whole end record fits, so the signature
    // nearest the end of the file wins. The decrement in the condition makes the first index
    // tested tail.size() - 22 and the last one 0.
    for (std::size_t i = tail.size() - eocdSize + 1; i-- > 0;)
        if (little32(&tail[i]) == 0x06054b50) {
            eocd = i;
            break;
        }
    if (eocd == std::string::npos)
        fail(path, "not a zip archive, as a 3MF package must be");
    std::uint32_t entries = little16(&tail[eocd + 10]);
    std::uint64_t directorySize = little32(&tail[eocd + 12]);
    std::uint64_t directoryOffset = little32(&tail[eocd + 16]);
    // Both numbers come from 32-bit fields, so their 64-bit sum cannot wrap. The test also bounds
    // the buffer that is allocated for the directory next.
    if (directoryOffset + directorySize > size)
        fail(path, "the zip directory lies beyond the end of the file");

    std::vector<unsigned char> dir = readRange(path, directoryOffset, directorySize);
    std::vector<Entry> list;
    std::size_t at = 0;
    for (std::uint32_t e = 0; e < entries; ++e) {
        // A record has 46 fixed bytes before its name. They must all be present before any field
        // is read; the name gets its own test once its length is known.
        if (at + 46 > dir.size() || little32(&dir[at]) != 0x02014b50)
            fail(path, "the zip directory is damaged at entry " + std::to_string(e));
        std::uint32_t method = little16(&dir[at + 10]);
        std::uint64_t packed = little32(&dir[at + 20]);
        std::uint64_t unpacked = little32(&dir[at + 24]);
        std::uint64_t localOffset = little32(&dir[at + 42]);
        std::size_t nameLength = little16(&dir[at + 28]);
        // The lengths of the extra field and the comment that follow the name. Neither is read,
        // but both must be stepped over to reach the next record.
        std::size_t extra = little16(&dir[at + 30]) + little16(&dir[at + 32]);
        if (at + 46 + nameLength > dir.size())
            fail(path, "the zip directory is damaged at entry " + std::to_string(e));
        std::string name(reinterpret_cast<const char*>(&dir[at + 46]), nameLength);
        std::string entry = "the zip entry " + quoted(name);
        // All ones in a size field means that the real size is in a ZIP64 extra field, which is
        // not parsed here.
        if (packed == 0xFFFFFFFF || unpacked == 0xFFFFFFFF)
            fail(path, entry + " uses ZIP64, which is not supported");
        if ((little16(&dir[at + 8]) & 1) != 0)
            fail(path, entry + " is encrypted");
        if (method != 0 && method != 8)
            fail(path, entry + " uses compression method " + std::to_string(method) +
                           "; only stored and deflated entries are read");
        if (packed > size)
            fail(path, entry + " declares " + std::to_string(packed) +
                           " compressed bytes, more than the file has");
        // Stored data cannot grow. For deflated data the added 1024 gives small entries some
        // slack: 10 packed bytes may declare up to 10 * 1032 + 1024 = 11,344 bytes.
        std::uint64_t most = method == 0 ? packed : packed * maxDeflateRatio + 1024;
        if (unpacked > most)
            fail(path, entry + " declares " + std::to_string(unpacked) + " bytes, more than its " +
                           std::to_string(packed) + " compressed bytes can hold");
        // Part names are looked up with forward slashes, so an archive written with backslashes
        // must be brought to the same form. The messages above still show the name as stored.
        std::replace(name.begin(), name.end(), '\\', '/');
        Entry item{name, method, packed, unpacked, localOffset};
        item.crc = little32(&dir[at + 16]);
        item.flags = little16(&dir[at + 8]);
        item.nameLength = nameLength;
        list.push_back(item);
        at += 46 + nameLength + extra;
    }
    return list;
}

// Where an entry's data starts. The import library's zip reader refuses an entry whose local
// header disagrees with the directory, and then aborts instead of failing: so is it refused here.
std::uint64_t dataStart(const std::string& path, std::uint64_t size, const Entry& entry) {
    // The fixed part of a local header is 30 bytes; fewer bytes read means that the offset points
    // at or past the end of the file.
    std::vector<unsigned char> local = readRange(path, entry.localOffset, 30);
    std::string subject = "the zip entry " + quoted(entry.name);
    if (local.size() < 30 || little32(local.data()) != 0x04034b50)
        fail(path, subject + " is damaged");
    // Such an entry may leave these three fields unset in its local header, so they are compared
    // only when the flag is clear. Method and name length are compared either way.
    bool described = (entry.flags & 8) != 0; // sizes and CRC follow the data
    if (little16(&local[8]) != entry.method || little16(&local[26]) != entry.nameLength ||
        (!described && (little32(&local[14]) != entry.crc || little32(&local[18]) != entry.packed ||
                        little32(&local[22]) != entry.unpacked)))
        fail(path, subject + ": its local header does not match the zip directory");
    // The local header has an extra field of its own, whose length may differ from the
    // directory's, so the start can only be worked out here. At offset 0, an 11-byte name and no
    // extra field give 0 + 30 + 11 = 41.
    std::uint64_t start = entry.localOffset + 30 + little16(&local[26]) + little16(&local[28]);
    // start is tested first because size - start would wrap if start were larger.
    if (start > size || entry.packed > size - start)
        fail(path, subject + " lies beyond the end of the file");
    return start;
}

void checkCrc(const std::string& path, const Entry& entry, std::uint32_t crc) {
    if (crc != entry.crc)
        fail(path, "the zip entry " + quoted(entry.name) + " is damaged: its CRC does not match");
}

// The bytes of a small entry (sizes already checked against the directory).
std::string readEntry(const std::string& path, std::uint64_t size, const Entry& entry) {
    std::uint64_t start = dataStart(path, size, entry);
    std::vector<unsigned char> packed = readRange(path, start, entry.packed);
    // A stored entry's packed bytes are its contents, so only the checksum remains to be tested.
    if (entry.method == 0) {
        checkCrc(
            path, entry,
            static_cast<std::uint32_t>(crc32(0, packed.data(), static_cast<uInt>(packed.size()))));
        return std::string(packed.begin(), packed.end());
    }

    // The whole declared size is allocated at once, which is why the caller must limit unpacked
    // before calling.
    std::string out(entry.unpacked, '\0');
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) // raw deflate, as zip stores it
        fail(path, "cannot inflate the zip entry " + quoted(entry.name));
    z.next_in = packed.data();
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    // All the input and all the declared room are given at once, so a sound entry ends in this
    // single call. Any result other than Z_STREAM_END means that the data is cut short, malformed
    // or longer than declared.
    int rc = inflate(&z, Z_FINISH);
    // Cut to what was really written, so that the size comparison below sees an entry that came
    // out short.
    out.resize(z.total_out);
    // Released before the tests below, since they may throw and nothing else here frees the
    // inflate state.
    inflateEnd(&z);
    if (rc != Z_STREAM_END || out.size() != entry.unpacked)
        fail(path,
             "the zip entry " + quoted(entry.name) + " does not inflate to its declared size");
    checkCrc(path, entry,
             static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data()),
                                              static_cast<uInt>(out.size()))));
    return out;
}

// The value of attribute name in the XML start tag tag, or "".
std::string attribute(const std::string& tag, const std::string& name) {
    // Double quotes are tried first, then single ones. The key begins with a space so that a
    // longer attribute name merely ending in the wanted one does not match; the caller must
    // therefore have turned other white space in the tag into spaces.
    for (char quote : {'"', '\''}) {
        std::string key = " " + name + "=" + quote;
        std::size_t at = tag.find(key);
        if (at == std::string::npos)
            continue;
        std::size_t start = at + key.size();
        std::size_t end = tag.find(quote, start);
        if (end != std::string::npos)
            return tag.substr(start, end - start);
    }
    return "";
}

// The target of the package's first 3D model relationship, as the importer takes it.
std::string rootModelPart(const std::string& rels) {
    for (std::size_t at = rels.find("<Relationship "); at != std::string::npos;
         at = rels.find("<Relationship ", at + 1)) {
        std::size_t end = rels.find('>', at);
        if (end == std::string::npos)
            break;
        std::string tag = rels.substr(at, end - at);
        for (char& c : tag)
            if (c == '\t' || c == '\n' || c == '\r')
                c = ' ';
        // Relationships of other types, such as thumbnails, are passed over; the first one of the
        // model type decides the answer, even if its target is empty.
        if (attribute(tag, "Type") != rootRelationshipType)
            continue;
        std::string target = attribute(tag, "Target");
        // Zip entry names have no leading slash, so "/3D/3dmodel.model" becomes
        // "3D/3dmodel.model". At most two slashes are dropped; a third stays and the lookup then
        // fails.
        for (int i = 0; i < 2 && !target.empty() && target[0] == '/'; ++i)
            target.erase(0, 1);
        return target;
    }
    return "";
}

// The model part is XML that the importer holds whole, as text and as a tree. Its bytes must be
// markup: a run of text without a tag longer than this is padding.
constexpr std::uint64_t maxRunWithoutTag = 64 * 1024;
// On average a tag and its text take at most this much, beyond a first allowance.
constexpr std::uint64_t maxBytesPerTag = 512;
constexpr std::uint64_t bytesAllowance = 1 << 20;
// Elements other than vertices and triangles (objects, components, metadata).
constexpr std::uint64_t maxOtherElements = 1'000'000;

// Counts the tags of the model part as it inflates, a block at a time.
class TagCounter {
public:
    explicit TagCounter(const std::string& path, const std::string& part)
        : path_(path), part_(part) {}

    // All state is in the members, so a tag name or a run of text may be split between two calls
    // at any byte.
    void feed(const unsigned char* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            unsigned char c = bytes[i];
            ++total_;
            if (inName_) {
                if (std::isalnum(c) || c == ':' || c == '_' || c == '-' || c == '/' || c == '!' ||
                    c == '?') {
                    // Later characters are dropped so that an endless name takes no memory; the
                    // name still ends at the first character that cannot belong to it.
                    if (name_.size() < 16)
                        name_ += static_cast<char>(c);
                } else {
                    endName();
                }
            }
            if (c == '<') {
                ++tags_;
                // The run is counted from the '<', so the name and attributes of a tag are part of
                // it as well as the text after it.
                run_ = 0;
                inName_ = true;
                name_.clear();
            } else if (++run_ > maxRunWithoutTag) {
                fault("holds " + std::to_string(run_) + " bytes without markup at byte " +
                      std::to_string(total_));
            }
            // Checked as it goes, with a second allowance, so that padding stops the scan early.
            if ((total_ & 4095) == 0 && total_ > 2 * bytesAllowance + maxBytesPerTag * tags_)
                fault("holds " + std::to_string(total_) + " bytes for " + std::to_string(tags_) +
                      " tags: padding, not a model");
        }
    }

    // To be called once after the last byte. It allows one allowance where feed allows two: 10,000
    // tags may take 1,048,576 + 5,120,000 = 6,168,576 bytes.
    void finish() {
        if (total_ > bytesAllowance + maxBytesPerTag * tags_)
            fault("holds " + std::to_string(total_) + " bytes for " + std::to_string(tags_) +
                  " tags: padding, not a model");
    }

private:
    [[noreturn]] void fault(const std::string& why) const {
        fail(path_, "its model part " + quoted(part_) + " " + why);
    }

    void endName() {
        inName_ = false;
        // A namespace prefix is cut off, so "m:vertex" counts as "vertex". Declarations such as
        // "?xml" fall among the others, while an unprefixed closing tag such as "/vertices" is not
        // counted there.
        std::string local =
            name_.substr(name_.find(':') == std::string::npos ? 0 : name_.find(':') + 1);
        if (local == "vertex")
            ++vertices_;
        else if (local == "triangle")
            ++triangles_;
        else if (!local.empty() && local[0] != '/' && ++others_ > maxOtherElements)
            fault("has more than " + std::to_string(maxOtherElements) +
                  " elements other than vertices and triangles");
        if (vertices_ > OSTREL::format::limits::maxMeshVertices + 1 ||
            triangles_ > OSTREL::format::limits::maxMeshTriangles + 1)
            fault("has more vertices or triangles than an imported mesh may have");
    }

    // References, not copies: both strings must outlive the counter.
    const std::string& path_;
    const std::string& part_;
    std::uint64_t total_ = 0, tags_ = 0, run_ = 0;
    std::uint64_t vertices_ = 0, triangles_ = 0, others_ = 0;
    bool inName_ = false;
    std::string name_;
};

// Reads the model part through, inflating a block at a time: nothing of it is kept.
void scanModelPart(const std::string& path, std::uint64_t size, const Entry& entry) {
    std::uint64_t start = dataStart(path, size, entry);
    // Gives the starting value of a checksum that is then carried from block to block.
    uLong crc = crc32(0, nullptr, 0);

    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(start));
    TagCounter counter(path, entry.name);
    std::vector<unsigned char> packed(1 << 16), out(1 << 16);
    std::uint64_t left = entry.packed;
    if (entry.method == 0) {
        while (left > 0) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, packed.size()));
            if (!in.read(reinterpret_cast<char*>(packed.data()), static_cast<std::streamsize>(n)))
                fail(path, "the zip entry " + quoted(entry.name) + " cannot be read");
            counter.feed(packed.data(), n);
            crc = crc32(crc, packed.data(), static_cast<uInt>(n));
            left -= n;
        }
        // Called before the checksum test, so a padded part is reported as padding even when its
        // CRC is wrong too.
        counter.finish();
        checkCrc(path, entry, static_cast<std::uint32_t>(crc));
        return;
    }
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        fail(path, "cannot inflate the zip entry " + quoted(entry.name));
    // The loop can throw from several places, the tag counter among them; the guard ends the
    // inflate state on each way out. z itself lives on the stack and is not deleted.
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
    int rc = Z_OK;
    std::uint64_t produced = 0;
    while (rc != Z_STREAM_END) {
        // Refilled only when inflate has used up the block, because next_in still points into
        // packed while input is left.
        if (z.avail_in == 0) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, packed.size()));
            if (n == 0)
                break;
            if (!in.read(reinterpret_cast<char*>(packed.data()), static_cast<std::streamsize>(n)))
                fail(path, "the zip entry " + quoted(entry.name) + " cannot be read");
            left -= n;
            z.next_in = packed.data();
            z.avail_in = static_cast<uInt>(n);
        }
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            fail(path, "the zip entry " + quoted(entry.name) + " does not inflate");
        // The output buffer is offered whole on each round, so what is no longer available in it
        // is what this round wrote.
        std::size_t n = out.size() - z.avail_out;
        produced += n;
        // Tested after each block and before it is counted, so an entry that inflates past its
        // declared size is stopped within 64 KiB of it.
        if (produced > entry.unpacked)
            fail(path, "the zip entry " + quoted(entry.name) + " inflates to more than its " +
                           std::to_string(entry.unpacked) + " declared bytes");
        counter.feed(out.data(), n);
        crc = crc32(crc, out.data(), static_cast<uInt>(n));
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0)
            break;
    }
    if (rc != Z_STREAM_END || produced != entry.unpacked)
        fail(path,
             "the zip entry " + quoted(entry.name) + " does not inflate to its declared size");
    counter.finish();
    checkCrc(path, entry, static_cast<std::uint32_t>(crc));
}

} // namespace

std::uint64_t checkThreeMfPackage(const std::string& path, std::uint64_t size) {
    std::vector<Entry> entries = readDirectory(path, size);
    auto find = [&](const std::string& name) {
        return std::find_if(entries.begin(), entries.end(),
                            [&](const Entry& e) { return e.name == name; });
    };
    auto rels = find("_rels/.rels");
    if (rels == entries.end())
        return size; // the importer refuses such a package with its own reason
    // Must come before readEntry, which allocates the declared size.
    if (rels->unpacked > maxRelsBytes)
        fail(path,
             "its part '_rels/.rels' is larger than " + std::to_string(maxRelsBytes) + " bytes");
    std::string root = rootModelPart(readEntry(path, size, *rels));
    if (root.empty())
        return size; // no model relationship: the importer says so
    auto model = find(root);
    if (model == entries.end())
        fail(path, "its root model part " + quoted(root) + ", named by '_rels/.rels', is missing");
    scanModelPart(path, size, *model);
    return size + model->unpacked;
}

} // namespace ostrelg

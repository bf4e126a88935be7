/*
 * Examines a database file with plain reads before SQLite opens it, so that a wrong, newer or
 * cut-off file is refused with a clear reason. checkFileHeader goes from the file's kind and size
 * through the magic, application id and schema version to the page size and length, then looks at
 * the side files. Each test relies on the ones before it, and the first to fail throws LoadError.
 * What it returns is the file size and the write-ahead log's state.
 */
#include "load_header.h"

#include "load_text.h"
#include "loader.h"

#include <ostrel/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace OSTREL::detail {

namespace {

constexpr std::size_t headerBytes = 100;
constexpr char sqliteMagic[] = "SQLite format 3"; // followed by a NUL: 16 bytes

// SQLite stores header integers with the high byte first; bytes 00 00 10 00 give 4096 on any host.
// The casts come before the shifts so that a high byte of 0x80 or more does not shift into a sign
// bit.
std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

[[noreturn]] void fail(const std::string& shownName, const std::string& why) {
    throw LoadError(quote(shownName) + " " + why);
}

// Lets a unique_ptr close the file on every way out, including the throws from fail.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// SQLite opens the files beside a database by name and reads them with blocking calls: a FIFO or
// a device there would hang the load, so anything but a regular file is refused first.
void checkSideFiles(const std::string& path, const std::string& shownName) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        std::string side = path + suffix;
        std::string which = std::string("the '") + suffix + "' file beside it";
        struct stat st {};
        if (::stat(side.c_str(), &st) != 0) {
            // Saved at once, because building the message makes further calls that may change
            // errno.
            int err = errno;
            // A missing side file is the usual case and fine; any other failure to examine it ends
            // the load.
            if (err == ENOENT)
                continue;
            fail(shownName,
                 "cannot be read: " + which + " cannot be examined: " + std::strerror(err));
        }
        if (!S_ISREG(st.st_mode))
            fail(shownName, "cannot be read: " + which + " is not a regular file (" +
                                (S_ISDIR(st.st_mode)    ? "a directory"
                                 : S_ISFIFO(st.st_mode) ? "a FIFO"
                                 : S_ISSOCK(st.st_mode) ? "a socket"
                                                        : "a device") +
                                ")");
    }
}

std::string hex32(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

} // namespace

FileHeader checkFileHeader(const std::string& path, const std::string& shownName) {
    if (path.empty())
        throw LoadError("empty file name: there is no file to load");

    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        int err = errno;
        if (err == ENOENT)
            fail(shownName, "does not exist");
        fail(shownName, std::string("cannot be opened: ") + std::strerror(err));
    }
    if (S_ISDIR(st.st_mode))
        fail(shownName, "is a directory, not an OSTREL database");
    // Tested before fopen, since opening a FIFO for reading would wait for a writer.
    if (!S_ISREG(st.st_mode))
        fail(shownName, "is not a regular file, not an OSTREL database");

    FileHeader header;
    header.fileBytes = static_cast<std::uint64_t>(st.st_size);
    if (header.fileBytes == 0)
        fail(shownName, "is empty (0 bytes), not an OSTREL database");

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        int err = errno;
        fail(shownName, std::string("cannot be opened: ") + std::strerror(err));
    }
    unsigned char h[headerBytes] = {};
    // A short read is not an error yet: the magic test below uses only the bytes received.
    std::size_t got = std::fread(h, 1, headerBytes, file.get());

    std::size_t magicBytes = sizeof sqliteMagic; // with its NUL
    // Compares at most the 16 bytes of the magic. A file of just "SQLite" matches as far as it
    // goes and is reported as truncated, not as some other kind of file.
    bool magicSoFar = std::memcmp(h, sqliteMagic, got < magicBytes ? got : magicBytes) == 0;
    if (!magicSoFar)
        fail(shownName, "is not an OSTREL database (not an SQLite file)");
    if (got < headerBytes)
        fail(shownName, "is truncated: " + std::to_string(got) +
                            " bytes, shorter than an SQLite database header");

    // SQLite keeps the application id at offset 68 and the user version, used here as the schema
    // version, at offset 60.
    std::uint32_t appId = bigEndian32(h + 68);
    if (appId != static_cast<std::uint32_t>(format::applicationId))
        fail(shownName, "is an SQLite database but not an OSTREL database (application id " +
                            hex32(appId) + ", expected " +
                            hex32(static_cast<std::uint32_t>(format::applicationId)) + ")");
    // Read as signed, so FF FF FF FF becomes -1 and fails the test for versions below 1 instead of
    // passing for a newer one.
    auto version = static_cast<std::int32_t>(bigEndian32(h + 60));
    if (version > format::schemaVersion)
        fail(shownName, "uses schema version " + std::to_string(version) +
                            ", newer than this reader knows (" +
                            std::to_string(format::schemaVersion) +
                            "); a newer version of the program is needed");
    if (version < 1)
        fail(shownName, "has an unknown schema version " + std::to_string(version));

    // A two-byte field: 10 00 means 4096. The largest size, 65536, does not fit and is stored as
    // 1.
    std::uint32_t pageSize = (std::uint32_t(h[16]) << 8) | h[17];
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        fail(shownName, "is corrupt: invalid page size " + std::to_string(pageSize));

    // The page count at offset 28 is valid when the change counter (24) matches offset 92.
    std::uint64_t pages = bigEndian32(h + 28);
    // Writers that do not maintain the page count leave the two counters different, and then the
    // count must not be used.
    bool countValid = pages != 0 && bigEndian32(h + 24) == bigEndian32(h + 92);
    // The product is taken in 64 bits. Ten pages of 4096 need 40960 bytes; a longer file passes,
    // only a shorter one is refused.
    if (countValid && pages * pageSize > header.fileBytes)
        fail(shownName, "is truncated: its header gives " + std::to_string(pages * pageSize) +
                            " bytes, the file has " + std::to_string(header.fileBytes));
    // Without a usable count only the remainder can be tested: 10000 bytes with 4096-byte pages
    // leave 1808 over and are refused.
    if (!countValid && header.fileBytes % pageSize != 0)
        fail(shownName, "is truncated: " + std::to_string(header.fileBytes) +
                            " bytes is not a whole number of " + std::to_string(pageSize) +
                            "-byte pages");

    checkSideFiles(path, shownName);
    // Bytes 18 and 19 are the write and read format versions; 2 in either stands for write-ahead
    // logging.
    header.walMode = h[18] == 2 || h[19] == 2;
    struct stat wal {};
    // In that mode recent changes may still be in the log, so its size is reported beside the main
    // file's. With no log file walBytes keeps its initial value.
    if (header.walMode && ::stat((path + "-wal").c_str(), &wal) == 0 && S_ISREG(wal.st_mode))
        header.walBytes = static_cast<std::uint64_t>(wal.st_size);
    return header;
}

} // namespace OSTREL::detail

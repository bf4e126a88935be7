#include "sqlite_sidecars.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrelfiles {

namespace {

// SQLite's lock bytes: a writer holds the reserved byte from its first change to the end of
// its transaction (the same test SQLite itself makes before it calls a journal hot).
constexpr off_t pendingByte = 0x40000000;
constexpr off_t reservedByte = pendingByte + 1;

bool writerHoldsDatabase(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = reservedByte;
    probe.l_len = 1;
    bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace

JournalState journalState(const std::string& path) {
    // A writer between its first change and its commit may not have written its journal yet.
    if (writerHoldsDatabase(path))
        return JournalState::InUse;
    const std::string journal = path + "-journal";
    // Non-blocking: a FIFO in the journal's place must not stall us.
    int fd = ::open(journal.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return JournalState::None;
    struct stat st {};
    unsigned char first = 0;
    bool content = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
                   ::pread(fd, &first, 1, 0) == 1 && first != 0;
    ::close(fd);
    return content ? JournalState::Hot : JournalState::None;
}

} // namespace ostrelfiles

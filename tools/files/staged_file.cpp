#include "staged_file.h"

#include "file_error.h"
#include "temp_cleanup.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrelfiles {

namespace {

const char* const sidecarSuffixes[] = {"-journal", "-wal", "-shm"};

// mkstemp's name must fit the folder's name limit; a long target name is cut for it.
constexpr std::size_t maxStem = 200;

mode_t defaultMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void removeTemporary(const std::string& path) {
    ::unlink(path.c_str());
    for (const char* suffix : sidecarSuffixes)
        ::unlink((path + suffix).c_str());
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

bool StagedFile::Identity::operator==(const Identity& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modifiedNs == o.modifiedNs;
}

StagedFile::Identity StagedFile::identityOf(const std::string& path) {
    Identity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return id;
}

StagedFile::StagedFile(const WriteTarget& target, Kind kind) : target_(target), kind_(kind) {
    // A file its owner made read-only is not replaced behind its back, though the folder would
    // allow the rename.
    if (::access(target.path.c_str(), F_OK) == 0 && ::access(target.path.c_str(), W_OK) != 0)
        throw FileError(quotedName(target.shown) + ": cannot be written: " + systemError());
    std::string stem = target.folder + "/" + target.name.substr(0, maxStem);
    std::vector<char> name(stem.begin(), stem.end());
    const char suffix[] = ".tmp-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix); // with the NUL
    {
        // Created and registered for removal as one step.
        SignalsHeld held;
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0)
            throw FileError(quotedName(target.shown) +
                            ": cannot create a temporary file beside it: " + systemError());
        path_ = name.data();
        cleanupSlot_ = rememberTemporary(path_);
    }
    asidePrefix_ = path_ + ".old";
}

StagedFile::~StagedFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (committed_)
        return;
    removeTemporary(path_);
    forgetTemporary(cleanupSlot_);
}

// Answers 0 or the error number of the failed write.
int StagedFile::writeAll(const char* p, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

void StagedFile::write(const void* data, std::size_t size) {
    if (int error = writeAll(static_cast<const char*>(data), size))
        throw FileError(quotedName(target_.shown) + ": cannot be written: " + systemError(error));
}

void StagedFile::copyFrom(const std::string& source) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw FileError(quotedName(target_.shown) + ": cannot be read: " + systemError());
    struct stat st {};
    ::fstat(in, &st);
    copiedFrom_ = identityOf(source);
    copied_ = true;
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
        std::string why = systemError();
        ::close(in);
        throw FileError(quotedName(target_.shown) + ": cannot write a copy beside it: " + why);
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            std::string why = systemError();
            ::close(in);
            throw FileError(quotedName(target_.shown) + ": cannot be read: " + why);
        }
        if (int error = writeAll(buffer.data(), static_cast<std::size_t>(n))) {
            ::close(in);
            throw FileError(quotedName(target_.shown) +
                            ": cannot write a copy beside it: " + systemError(error));
        }
    }
    ::close(in);
}

void StagedFile::moveSidecarsAside() {
    for (int i = 0; i < 3; ++i) {
        std::string side = target_.path + sidecarSuffixes[i];
        if (!exists(side))
            continue;
        std::string aside = asidePrefix_ + sidecarSuffixes[i];
        if (::rename(side.c_str(), aside.c_str()) != 0) {
            std::string why = systemError();
            restoreSidecars();
            throw FileError(quotedName(target_.shown) + ": cannot remove the stale " +
                            quotedName(target_.shown + sidecarSuffixes[i]) + " beside it: " + why);
        }
        aside_[i] = true;
    }
}

void StagedFile::restoreSidecars() {
    for (int i = 0; i < 3; ++i) {
        if (aside_[i])
            ::rename((asidePrefix_ + sidecarSuffixes[i]).c_str(),
                     (target_.path + sidecarSuffixes[i]).c_str());
        aside_[i] = false;
    }
}

void StagedFile::removeSidecarsAside() {
    for (int i = 0; i < 3; ++i) {
        if (aside_[i])
            ::unlink((asidePrefix_ + sidecarSuffixes[i]).c_str());
        aside_[i] = false;
    }
}

void StagedFile::commit() {
    const std::string& shown = target_.shown;
    Identity now = identityOf(target_.path);
    if (copied_ && !(now == copiedFrom_))
        throw FileError(quotedName(shown) +
                        " was changed by another program while this one worked on a copy; "
                        "it was left as that program wrote it");

    // The new file takes over the old one's permissions and, where allowed, its owner.
    struct stat old {};
    if (::stat(target_.path.c_str(), &old) == 0) {
        ::fchmod(fd_, old.st_mode & 07777);
        // Root keeps the owner as well; anyone else may keep at most the group.
        bool owned = ::fchown(fd_, old.st_uid, old.st_gid) == 0 ||
                     ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid) == 0;
        (void)owned; // a file that cannot keep them is still the user's new file
    } else {
        ::fchmod(fd_, defaultMode());
    }
    if (::fsync(fd_) != 0)
        throw FileError(quotedName(shown) + ": cannot be written: " + systemError());
    int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0)
        throw FileError(quotedName(shown) + ": cannot be written: " + systemError());

    // A journal or log beside the target belongs to the file being replaced (or to a file long
    // gone): left there, SQLite would roll it into the new file. It is moved aside before the
    // rename, so that no reader ever sees the new file with it, and back if the rename fails.
    SignalsHeld held;
    if (kind_ == Kind::Database)
        moveSidecarsAside();
    if (::rename(path_.c_str(), target_.path.c_str()) != 0) {
        std::string why = systemError();
        restoreSidecars();
        throw FileError(quotedName(shown) + ": cannot be replaced: " + why);
    }
    committed_ = true;
    forgetTemporary(cleanupSlot_);
    removeSidecarsAside();

    int folder = ::open(target_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool synced = folder >= 0 && ::fsync(folder) == 0;
    std::string why = synced ? "" : systemError();
    if (folder >= 0)
        ::close(folder);
    if (!synced)
        throw FileError(quotedName(shown) +
                        " was written, but its folder could not be synced: " + why);
}

} // namespace ostrelfiles

/*
 * Prepares a file's new content in a temporary file in the same directory, then renames it over
 * the target, so the target's name leads to either the old content or the new. The constructor
 * creates the temporary file, copyFrom() can fill it from an existing one, and commit() puts it in
 * place. Writing must be finished before commit(); without a commit the destructor removes the
 * temporary file.
 */
#include "staged_file.h"

#include "args.h"
#include "errors.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrelg {

namespace {

std::string systemError() {
    return std::strerror(errno);
}

mode_t defaultMode() {
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
    // 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

StagedFile::StagedFile(const std::string& target) : target_(target) {
    std::vector<char> name(target.begin(), target.end());
    const char suffix[] = ".tmp-XXXXXX";
    // mkstemp replaces the six X in place, so it needs a writable, terminated buffer: "a.g"
    // becomes "a.g.tmp-" and six characters.
    name.insert(name.end(), suffix, suffix + sizeof suffix); // with the NUL
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw ToolError(quoted(target) +
                        ": cannot create a temporary file beside it: " + systemError());
    // mkstemp creates the file readable by its owner only, hence the change to the usual mode
    // below.
    path_ = name.data();
    ::fchmod(fd, defaultMode());
    ::close(fd);
}

// The second name is the rollback journal SQLite may leave beside a database. Errors are ignored,
// since either file may be absent.
StagedFile::~StagedFile() {
    if (committed_)
        return;
    ::unlink(path_.c_str());
    ::unlink((path_ + "-journal").c_str());
}

void StagedFile::copyFrom(const std::string& source) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw ToolError(quoted(source) + ": cannot be read: " + systemError());
    struct stat st {};
    ::fstat(in, &st);
    int out = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        // Taken before close, which may change errno.
        std::string why = systemError();
        ::close(in);
        throw ToolError(quoted(path_) + ": cannot be written: " + why);
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    std::string why;
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            why = quoted(source) + ": cannot be read: " + systemError();
            break;
        }
        for (ssize_t done = 0; done < n;) {
            // write may accept fewer bytes than asked: with n = 65536 and w = 40000, the next
            // round writes the remaining 25536.
            ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                ok = false;
                why = quoted(target_) + ": cannot write a copy beside it: " + systemError();
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ::fchmod(out, st.st_mode & 07777);
    ::close(in);
    // Closing can report a write error that was delayed until now. An earlier reason is kept.
    if (::close(out) != 0 && ok) {
        ok = false;
        why = quoted(target_) + ": cannot write a copy beside it: " + systemError();
    }
    if (!ok)
        throw ToolError(why);
}

void StagedFile::commit() {
    // If the rename fails, committed_ stays false and the destructor still cleans up.
    if (::rename(path_.c_str(), target_.c_str()) != 0)
        throw ToolError(quoted(target_) + ": cannot be replaced: " + systemError());
    committed_ = true;
}

} // namespace ostrelg

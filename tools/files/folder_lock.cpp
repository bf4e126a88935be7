/*
 * Holds an exclusive flock on a folder's descriptor for the object's lifetime, trying first
 * without blocking so that onWait runs only when another holder exists.
 */
#include "folder_lock.h"

#include "file_error.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ostrelfiles {

FolderLock::FolderLock(const std::string& folder, const std::string& shown,
                       const std::function<void()>& onWait) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        throw FileError(quotedName(shown) +
                        ": cannot lock its folder against other writers: " + systemError());
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
        return;
    // Stays -1 for any error but a held lock, which then throws without waiting.
    int rc = -1;
    if (errno == EWOULDBLOCK) {
        if (onWait)
            onWait();
        while ((rc = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
    }
    if (rc != 0) {
        // Taken before close can change errno; no destructor runs after a throwing constructor.
        std::string why = systemError();
        ::close(fd_);
        throw FileError(quotedName(shown) +
                        ": cannot lock its folder against other writers: " + why);
    }
}

FolderLock::~FolderLock() {
    ::close(fd_); // releases the lock
}

} // namespace ostrelfiles

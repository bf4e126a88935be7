/*
 * Sends a buffer straight into an existing special file, or else through a temporary renamed over
 * the target.
 */
#include "output_file.h"

#include "file_error.h"
#include "staged_file.h"
#include "write_target.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrelfiles {

namespace {

void writeThrough(const std::string& given, const char* p, std::size_t size) {
    int fd = ::open(given.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw FileError(quotedName(given) + ": cannot be written: " + systemError());
    int error = 0;
    // A write may be partial: if 65536 of 100000 bytes go out, 34464 remain for the next pass.
    while (size > 0 && error == 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno != EINTR)
            error = errno;
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        throw FileError(quotedName(given) + ": cannot be written: " + systemError(error));
}

} // namespace

void writeOutputFile(const std::string& given, const void* data, std::size_t size) {
    struct stat st {};
    // stat follows links, so a link to a pipe counts as a pipe; a missing path is staged.
    if (::stat(given.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        writeThrough(given, static_cast<const char*>(data), size);
        return;
    }
    StagedFile staged(resolveWriteTarget(given), StagedFile::Kind::Plain);
    staged.write(data, size);
    // Without commit, the destructor deletes the temporary and the target stays untouched.
    staged.commit();
}

} // namespace ostrelfiles

/*
 * Turns the name a user gave into the real folder and file name to write. resolveWriteTarget
 * follows links in the last component itself, one hop at a time, and then has realpath resolve
 * only the folder, because the file need not exist yet. The small helpers split paths and build
 * the texts of the FileErrors it throws.
 */
#include "write_target.h"

#include "file_error.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace ostrelfiles {

namespace {

// The kernel's own bound on links followed while resolving one name.
constexpr int maxLinks = 40;

// Gives "." for "a.db", "/" for "/a.db" and "x" for "x/a.db".
std::string folderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string quotedName(const std::string& name) {
    return "'" + name + "'";
}

std::string systemError() {
    return std::strerror(errno);
}

std::string systemError(int error) {
    return std::strerror(error);
}

WriteTarget resolveWriteTarget(const std::string& given) {
    WriteTarget target;
    target.shown = given;
    std::string path = given;
    for (int links = 0;; ++links) {
        // A failed lstat ends the walk too: the name is then taken as a file still to be created,
        // unless the folder check below fails.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        // Forty links are followed; a forty-first throws, which also ends a loop of links.
        if (links == maxLinks)
            throw FileError(quotedName(given) + ": too many levels of symbolic links");
        // PATH_MAX is added because some file systems report a link size of 0. readlink writes no
        // terminator, so n alone gives the length.
        std::vector<char> buffer(static_cast<std::size_t>(st.st_size) + 1 + PATH_MAX);
        ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
        if (n < 0)
            throw FileError(quotedName(given) + ": cannot read the link: " + systemError());
        std::string link(buffer.data(), static_cast<std::size_t>(n));
        // A relative link counts from the folder that holds it: "data/a.db" pointing to "../b.db"
        // becomes "data/../b.db", and realpath later removes the "..".
        path = !link.empty() && link[0] == '/' ? link : folderOf(path) + "/" + link;
    }
    target.name = nameOf(path);
    if (target.name.empty() || target.name == "." || target.name == "..")
        throw FileError(quotedName(given) + " names a folder, not a file");
    char* real = ::realpath(folderOf(path).c_str(), nullptr);
    if (real == nullptr)
        throw FileError(quotedName(given) + ": cannot write into its folder " +
                        quotedName(folderOf(path)) + ": " + systemError());
    target.folder = real;
    std::free(real);
    target.path = (target.folder == "/" ? "" : target.folder) + "/" + target.name;
    struct stat st {};
    if (::stat(target.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw FileError(quotedName(given) + " is a folder, not a file");
    return target;
}

} // namespace ostrelfiles

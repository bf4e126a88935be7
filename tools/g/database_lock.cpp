/*
 * Takes the lock on the target's folder and hands it to the caller, giving it a callback that
 * prints a waiting note on standard error.
 */
#include "database_lock.h"

#include <iostream>
#include <string>

namespace ostrelg {

ostrelfiles::FolderLock lockDatabaseFolder(const ostrelfiles::WriteTarget& target,
                                           const char* command) {
    std::string note = std::string("ostrel-g ") + command +
                       ": waiting for another writer in the folder of '" + target.shown + "'\n";
    return ostrelfiles::FolderLock(target.folder, target.shown, [&note] { std::cerr << note; });
}

} // namespace ostrelg

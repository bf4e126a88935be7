// The lock every ostrel-g command that writes a database holds from its first look at the
// target to the rename: writers of one folder take turns, so none of them loses another's work.
#pragma once

#include "folder_lock.h"
#include "write_target.h"

namespace ostrelg {

// Waits for the lock on target's folder, saying on standard error that it waits.
ostrelfiles::FolderLock lockDatabaseFolder(const ostrelfiles::WriteTarget& target,
                                           const char* command);

} // namespace ostrelg

// An advisory lock on a folder, held by each writer that reads, changes and replaces a file in
// it. The folder is not replaced by the rename that puts a new file in place, so a writer that
// gets the lock after another one has finished sees that one's file.
#pragma once

#include <functional>
#include <string>

namespace ostrelfiles {

class FolderLock {
public:
    // Takes the lock on folder, waiting for a writer that holds it; onWait runs once before
    // waiting. shown names the file for messages. Throws FileError.
    FolderLock(const std::string& folder, const std::string& shown,
               const std::function<void()>& onWait);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace ostrelfiles

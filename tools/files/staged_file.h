// The one way the tools write a file: a temporary file in the target's real folder, written,
// checked, synced with its folder and renamed over the target only when complete. A failure
// leaves the target as it was (or absent) and no temporary file behind, also when the program
// is stopped by SIGINT, SIGTERM or SIGHUP.
#pragma once

#include "write_target.h"

#include <cstddef>
#include <string>

#include <sys/types.h>

namespace ostrelfiles {

class StagedFile {
public:
    // What the rename replaces besides the file itself.
    enum class Kind {
        Plain,    // a picture or any other single file
        Database, // an SQLite database: a journal or log beside the target belongs to the file
                  // being replaced (or to none), and is removed with it
    };

    // Creates an empty temporary file beside target.path. Throws FileError.
    StagedFile(const WriteTarget& target, Kind kind);
    // Removes the temporary file (and any SQLite journal beside it) unless committed.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // The temporary file, for writers that open it by name (SQLite).
    const std::string& path() const { return path_; }

    // Appends bytes to the temporary file. Throws FileError.
    void write(const void* data, std::size_t size);
    // Replaces the temporary file's content with a copy of source, the file this one is to
    // replace; commit then refuses to replace a target that is no longer that file as copied.
    void copyFrom(const std::string& source);
    // Syncs the file, renames it over the target and syncs the folder. The new file keeps the
    // mode (and, where allowed, the owner) of the file it replaces. Throws FileError.
    void commit();

private:
    struct Identity {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long modifiedNs = 0;
        bool operator==(const Identity& o) const;
    };
    static Identity identityOf(const std::string& path);

    int writeAll(const char* p, std::size_t size);
    void moveSidecarsAside();
    void restoreSidecars();
    void removeSidecarsAside();

    WriteTarget target_;
    Kind kind_;
    std::string path_;
    int fd_ = -1;
    int cleanupSlot_ = -1;
    bool committed_ = false;
    bool copied_ = false;
    Identity copiedFrom_;
    std::string asidePrefix_;
    bool aside_[3] = {false, false, false};
};

} // namespace ostrelfiles

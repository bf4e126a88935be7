// A file written aside and renamed into place only when it is complete, so that a failure
// leaves the target as it was (or absent).
#pragma once

#include <string>

namespace ostrelg {

class StagedFile {
public:
    // Creates an empty temporary file in the target's directory. Throws ToolError.
    explicit StagedFile(const std::string& target);
    // Removes the temporary file (and any SQLite journal beside it) unless committed.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& path() const { return path_; }

    // Replaces the temporary file's content with a copy of source, keeping source's mode.
    void copyFrom(const std::string& source);
    // Renames the temporary file over the target. Throws ToolError.
    void commit();

private:
    std::string target_;
    std::string path_;
    bool committed_ = false;
};

} // namespace ostrelg

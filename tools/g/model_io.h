// The files the import library may read for one model: the model file and the regular files in
// its folder (buffers, material libraries), opened without blocking. Nothing is written, created,
// removed or entered.
#pragma once

#include <assimp/IOSystem.hpp>

#include <string>

namespace ostrelg {

class ModelFolderIO : public Assimp::IOSystem {
public:
    // model is the path of the model file, as the user gave it.
    explicit ModelFolderIO(const std::string& model);

    bool Exists(const char* file) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* file, const char* mode = "rb") override;
    void Close(Assimp::IOStream* stream) override;

    bool CreateDirectory(const std::string&) override { return false; }
    bool ChangeDirectory(const std::string&) override { return false; }
    bool DeleteFile(const std::string&) override { return false; }

    // Why the first file refused was refused ("" when none was): "refers to '../x', which is
    // outside the model's folder"; refusedBecause() is the part after "which is".
    const std::string& refusal() const { return refusal_; }
    const std::string& refusedBecause() const { return because_; }

private:
    // The canonical path of file when it may be read, or "" (and refusal_ set).
    std::string allowed(const char* file) const;

    std::string model_;  // canonical: the user named it, wherever it lies
    std::string folder_; // canonical, without a trailing slash
    mutable std::string refusal_;
    mutable std::string because_;
};

} // namespace ostrelg

#pragma once
// Writes update patches: a version text, a table of entries and the file contents back to back,
// every text a length byte and up to 255 single-byte characters.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwell::server {

struct PatchFile {
    std::string folderText; // "\tools" for the tools folder; a text without "\" for the top folder
    std::string fileName;   // Windows-1252
    std::string contents;
};

struct PatchBuildResult {
    std::string bytes;
    std::string error; // empty on success
};

PatchBuildResult buildPatch(const std::string &version, const std::vector<PatchFile> &files);

// Folder text of the installation folder itself.
inline constexpr char kTopFolderText[] = ".";

// The files of a folder: top-level files for the installation folder, files of a subfolder X
// for "\X". Deeper folders cannot be expressed by the format and are an error.
struct FolderScan {
    std::vector<PatchFile> files;
    std::string error;
};
FolderScan scanPatchFolder(const std::filesystem::path &folder);

} // namespace tarnwell::server

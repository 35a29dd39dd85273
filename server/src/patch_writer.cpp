/*
 * Builds binary update patches and collects their input from a folder on disk. scanPatchFolder
 * walks a folder and one level of subfolders, reads every regular file whole, converts the names
 * to Windows-1252 and sorts them into a fixed order. buildPatch then checks each entry and writes
 * the version text, a one-byte file count, a table of counted texts per file (folder, name,
 * decimal size) and finally all contents back to back. Both report failure as an error text with
 * empty output instead of throwing.
 */
#include "patch_writer.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>

#include "text_codec.h"

namespace tarnwell::server {
namespace fs = std::filesystem;
namespace {

// Texts over 255 bytes cannot be counted in one byte, so nothing is appended and false is
// returned; "1.2" becomes the byte 3 followed by the three characters.
bool appendCounted(std::string &out, const std::string &text)
{
    if (text.size() > 255)
        return false;
    out.push_back(static_cast<char>(static_cast<unsigned char>(text.size())));
    out += text;
    return true;
}

// A single path component: not empty, not "." or "..", and containing neither kind of slash.
bool plainName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

} // namespace

PatchBuildResult buildPatch(const std::string &version, const std::vector<PatchFile> &files)
{
    if (files.size() > 255)
        return {{}, "a patch carries at most 255 files"};
    std::string out;
    if (!appendCounted(out, version))
        return {{}, "the version text is longer than 255 bytes"};
    out.push_back(static_cast<char>(static_cast<unsigned char>(files.size())));
    for (const auto &f : files) {
        if (!plainName(f.fileName))
            return {{}, "unusable file name \"" + f.fileName + "\""};
        if (f.folderText.empty())
            return {{}, "empty folder text for " + f.fileName};
        if (f.contents.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            return {{}, f.fileName + " is larger than 2147483647 bytes"};
        // The size is stored as decimal text: a 4096-byte file is written as a count byte of 4
        // followed by "4096".
        if (!appendCounted(out, f.folderText) || !appendCounted(out, f.fileName) ||
            !appendCounted(out, std::to_string(f.contents.size())))
            return {{}, "a text of " + f.fileName + " is longer than 255 bytes"};
    }
    // Contents follow in table order, so each file starts where the sizes of the earlier entries
    // add up to.
    for (const auto &f : files)
        out += f.contents;
    return {std::move(out), {}};
}

FolderScan scanPatchFolder(const fs::path &folder)
{
    FolderScan scan;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return {{}, folder.string() + " is not a folder"};
    std::vector<fs::path> paths;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory()) {
            // Depth 0 is a direct subfolder of folder; a directory at depth 1 would be a second
            // level.
            if (it.depth() > 0)
                return {{}, it->path().string() + ": only one level of subfolders fits a patch"};
            continue;
        }
        if (!it->is_regular_file())
            return {{}, it->path().string() + " is not a regular file"};
        paths.push_back(it->path());
    }
    if (ec)
        return {{}, folder.string() + ": " + ec.message()};
    // Top-level files first, then each subfolder, names in byte order: the same patch every time.
    std::sort(paths.begin(), paths.end(), [&](const fs::path &a, const fs::path &b) {
        const auto ra = fs::relative(a, folder), rb = fs::relative(b, folder);
        const bool topA = !ra.has_parent_path(), topB = !rb.has_parent_path();
        if (topA != topB)
            return topA;
        return ra.string() < rb.string();
    });
    for (const auto &path : paths) {
        const auto rel = fs::relative(path, folder);
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return {{}, "cannot read " + path.string()};
        PatchFile f;
        f.contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // tools/a.dll gives the name a.dll and the folder text "\tools", while a top-level a.dll
        // gets kTopFolderText.
        f.fileName = utf8ToCp1252(rel.filename().string());
        f.folderText =
            rel.has_parent_path() ? "\\" + utf8ToCp1252(rel.parent_path().string()) : kTopFolderText;
        scan.files.push_back(std::move(f));
    }
    return scan;
}

} // namespace tarnwell::server

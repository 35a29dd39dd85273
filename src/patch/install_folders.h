// The installation folder and the folders directly below it that a patch writes in, each opened
// once by descriptor and never through a link, so that a folder swapped for a link after it was
// opened cannot redirect a later write, and a link already there is refused with its name.
#pragma once

#include "base/files.h"
#include "patch/patch_error.h"

#include <filesystem>
#include <map>
#include <string>

namespace tarnwell::patch {

class InstallFolders {
  public:
    // The installation folder itself is opened as its path says, links included: where the
    // installation lies is the user's choice. A missing one is a MissingFolder error.
    static Expected<InstallFolders> open(const std::filesystem::path &installDir);

    const std::filesystem::path &path() const { return path_; }
    // The descriptor of `name` ("" = the installation folder, else a plain name directly below
    // it), opened on first use and kept. A link there is an UnsafeLink error that names it and
    // says where it leads; a missing folder, or one that is no folder, a MissingFolder error.
    // Links that stay inside are refused too: followed, they would give one folder two names,
    // and two entries for one file would no longer be seen as one.
    Expected<int> folder(const std::string &name);
    // The path of `name` as above, for messages and the journal.
    std::filesystem::path pathOf(const std::string &name) const;

  private:
    std::filesystem::path path_;
    base::UniqueFd root_;
    std::map<std::string, base::UniqueFd> below_;
};

// Whether a and b name the same folder, however each is spelled (links in them followed).
bool isSameFolder(const std::filesystem::path &a, const std::filesystem::path &b);

} // namespace tarnwell::patch

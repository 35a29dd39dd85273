#pragma once

#include "patch/install_folders.h"
#include "patch/patch_error.h"
#include "patch/patch_file.h"
#include "patch/patch_journal.h"
#include "patch/patch_reader.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace tarnwell::patch {

// Every test that can be made before anything is written: plain names, existing writable
// target folders reached without a link, targets that are replaceable files (a link is
// replaced, never written through), sizes that are not negative and contents that lie within
// the file's `fileSize` bytes. Opens the folders in `folders` that the entries write in.
Status checkPatch(const PatchHeader &header, std::uint64_t fileSize, InstallFolders &folders);
Status checkPatch(const PatchHeader &header, std::uint64_t fileSize, const std::filesystem::path &installDir);

// Whether the error says that the patch cannot be applied to the installation as it is (found by
// checkPatch, before anything is written), rather than that an apply failed on the way.
bool isRefusal(const PatchError &error);

struct ApplyOptions {
    // Called once every file is in place; returning false puts the old files back.
    std::function<bool()> recordVersion;
    // Called at each moment ApplyPhase names. Tests use it to make the file system fail, or
    // the process end, between steps.
    StepHook beforeStep;
    // Where the journal goes (JournalPathIn the tools folder); empty: no journal, so an apply
    // cut short by the end of the process is not finished or undone later.
    std::filesystem::path journalFile;
    // Once the apply is complete, the patch and its signature are removed before the journal.
    bool removePatch = false;
    // Content bytes copied per Step(), so a window can keep painting between steps.
    std::size_t chunkBytes = std::size_t{8} << 20;
};

// All-or-nothing apply: check every entry, write the journal, stage each content into a
// temporary file beside its target (every file reached by descriptor from the folders the check
// opened, so a folder swapped for a link meanwhile changes nothing), flush them, mark the journal Commit,
// then rename them all into place keeping the old files as hard-link backups, record the version, and only
// then drop the backups, the patch and the journal. Any failure removes the staged files and puts the backups
// back, so the installation is as it was; the end of the process at any moment is finished or undone by
// RecoverInterruptedApply at the next start.
class PatchApply {
  public:
    enum class State { Running, Succeeded, Failed };

    PatchApply(const PatchFile &file, PatchHeader header, std::filesystem::path installDir,
               ApplyOptions options = {});
    ~PatchApply();
    PatchApply(const PatchApply &) = delete;
    PatchApply &operator=(const PatchApply &) = delete;

    // Does one bounded piece of work; call until it returns something other than Running.
    State step();
    State state() const;
    const PatchError &error() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Runs a PatchApply to its end.
Status applyPatch(const PatchFile &file, const PatchHeader &header, const std::filesystem::path &installDir,
                  ApplyOptions options = {});

} // namespace tarnwell::patch

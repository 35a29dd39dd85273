// The apply journal: what an apply is about to do, on disk before it does it, so that an apply
// cut short (a kill, a crash, a power cut) is finished or undone at the next start of Tarnwell
// or engine, from what is on disk.
#pragma once

#include "patch/install_folders.h"
#include "patch/patch_error.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::patch {

// Where the journal of the installation whose tools folder this is lies.
std::filesystem::path journalPathIn(const std::filesystem::path &toolsFolder);

enum class JournalMode {
    Stage,    // staged files are being written; nothing renamed: undone by removing them
    Commit,   // every staged file is on disk: finished by renaming the rest into place
    RollBack, // the apply failed after renames began: undone from the backups
};

struct JournalEntry {
    std::filesystem::path target;
    std::filesystem::path staged; // the new content, beside the target, until renamed
    std::filesystem::path backup; // hard link to the old file; empty when there was none
    // The staged file's identity (Commit on): once renamed, the target is this file.
    dev_t device = 0;
    ino_t inode = 0;
    // The folder of all three ("" = the installation folder, else the name of one below it).
    // Not written: the applier knows it, and placeJournal finds it again from the paths.
    std::string folder;
};

struct Journal {
    JournalMode mode = JournalMode::Stage;
    std::string version;         // the patch's version, bytes as in the patch
    std::filesystem::path patch; // removed, with its signature, once the apply is complete
    std::vector<JournalEntry> entries;
};

// The journal as it is written: lines of words, every text and path in hex.
std::string journalText(const Journal &journal);
// Written whole to a temporary file, flushed and renamed over `file`: the journal on disk is
// always one complete version of it.
Status writeJournal(const std::filesystem::path &file, const Journal &journal);
// The journal as writeJournal lays it out; anything else is an Unreadable error.
Expected<Journal> parseJournal(std::string_view text);
// Reads `file` with parseJournal; a link, anything but a file, or a file larger than any journal
// is an Unreadable error too, so a planted link can't make a start read forever.
Expected<Journal> readJournal(const std::filesystem::path &file);
inline constexpr std::size_t kMaxJournalBytes = std::size_t{16} << 20;

// Checks every path a journal read from disk names, as patch entries are checked: each target a
// plain name in the installation folder or in a plain-named folder directly below it, reached
// without a link; its staged and backup files the applier's names beside it; the patch the
// installation's own `patchFile`. Then sets each entry's folder and spells every path from
// `folders`, so nothing is ever done at a path the journal wrote. An error names the path.
Status placeJournal(Journal &journal, InstallFolders &folders, const std::filesystem::path &patchFile);

// An exclusive lock on the folder that holds the journal, held by an apply from its first step
// to its end and by a recovery, so neither ever works on the other's files. Released when the
// process ends, however it ends.
class JournalLock {
  public:
    JournalLock() = default;
    ~JournalLock();
    JournalLock(const JournalLock &) = delete;
    JournalLock &operator=(const JournalLock &) = delete;
    // Tries until `wait` has passed; false when the lock is held elsewhere or can't be made.
    bool take(const std::filesystem::path &journalFile, std::chrono::milliseconds wait);
    void release();
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Undoes from what is on disk: old files back from their backups, new files that had no old
// one removed, staged files removed. Any number of runs, cut short anywhere, end the same way.
// Returns a note for anything that could not be undone (empty when all went well). Every file
// is reached through `folders`, by each entry's folder and the names of its paths.
std::string rollBackFrom(const Journal &journal, InstallFolders &folders);

// The moments an apply and a recovery can be interrupted at, for tests that kill the process
// there; `index` counts within its phase.
enum class ApplyPhase {
    Journal, // 0: before the Stage journal is written; 1: before the Commit journal
    Stage,   // before entry `index` (0-based) is staged
    Commit,  // before entry `index` is renamed into place (its backup link first)
    Record,  // before the version is recorded
    Cleanup, // 0: before the backups go; 1: the patch; 2: its signature; 3: the journal
};
using StepHook = std::function<void(ApplyPhase phase, std::size_t index)>;

// Renames every staged file still there into place (keeping the old file as the backup the
// journal names) and flushes the folders. False, with the reason, when a rename fails.
bool rollForwardFrom(const Journal &journal, InstallFolders &folders, const StepHook &hook,
                     std::vector<std::filesystem::path> *renamed, std::string &failure);

// After the version is recorded: the backups, the patch and its signature, then the journal go.
void finishFrom(const Journal &journal, InstallFolders &folders, const std::filesystem::path &journalFile,
                bool removePatch, const StepHook &hook);

struct RecoveryOptions {
    std::filesystem::path journalFile;
    // The installation the journal's tools folder belongs to: the only files a journal may name
    // are in it, as a patch's. Swept, with its direct subfolders (the only places a patch can
    // write), for staging and backup files that no journal names: leftovers of applies before
    // journals existed. Not swept while a journal set aside is there: its backups may be the
    // only copies of old files.
    std::filesystem::path installDir;
    // The installation's patch: the only patch a journal may have removed once complete. A
    // signature left without it (a cut between the two deletions) is removed.
    std::filesystem::path patchFile;
    // Records the version of a completed apply; false when it did not stick.
    std::function<bool(const std::string &version)> recordVersion;
    // How long to wait for an apply that is running right now (it holds the lock).
    std::chrono::milliseconds lockWait{5000};
};

struct Recovery {
    enum class Kind {
        Nothing,    // no apply was interrupted (leftovers may still have been removed)
        Completed,  // the interrupted apply was finished: every file new, the version recorded
        RolledBack, // it was undone: every file old, the version untouched
        Busy,       // an apply is running now; nothing was touched
        SetAside,   // the journal can't be read or names files it may not: kept under another
                    // name for the user (message), and later updates go on
        Failed,     // the journal could not be acted on; it stays for the next start
    };
    Kind kind = Kind::Nothing;
    std::string version;                        // the interrupted patch's version (Completed, RolledBack)
    std::vector<std::filesystem::path> renamed; // targets this recovery gave their new content
    std::size_t leftoversRemoved = 0;
    std::string message;          // Failed, Busy, SetAside, and a roll back that had to happen: why
    std::filesystem::path keptAs; // SetAside: where the journal is now
};

Recovery recoverInterruptedApply(const RecoveryOptions &options);

// A staging or backup file name of the applier (".tarnwell-" 8 hex digits ".new" or ".old").
bool isApplyLeftoverName(const std::string &fileName);
// Where a journal set aside lies: its name + ".damaged", then ".damaged-2" and on.
bool isSetAsideJournalName(const std::string &fileName);

} // namespace tarnwell::patch

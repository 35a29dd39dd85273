// The apply journal: what an apply is about to do, on disk before it does it, so that an apply
// cut short (a kill, a crash, a power cut) is finished or undone at the next start of Tarnwell
// or engine, from what is on disk.
#pragma once

#include "patch/patch_error.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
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
};

struct Journal {
    JournalMode mode = JournalMode::Stage;
    std::string version;         // the patch's version, bytes as in the patch
    std::filesystem::path patch; // removed, with its signature, once the apply is complete
    std::vector<JournalEntry> entries;
};

// Written whole to a temporary file, flushed and renamed over `file`: the journal on disk is
// always one complete version of it.
Status writeJournal(const std::filesystem::path &file, const Journal &journal);
Expected<Journal> readJournal(const std::filesystem::path &file);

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
// Returns a note for anything that could not be undone (empty when all went well).
std::string rollBackFrom(const Journal &journal);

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
bool rollForwardFrom(const Journal &journal, const StepHook &hook,
                     std::vector<std::filesystem::path> *renamed, std::string &failure);

// After the version is recorded: the backups, the patch and its signature, then the journal go.
void finishFrom(const Journal &journal, const std::filesystem::path &journalFile, bool removePatch,
                const StepHook &hook);

struct RecoveryOptions {
    std::filesystem::path journalFile;
    // Swept, with its direct subfolders (the only places a patch can write), for staging and
    // backup files that no journal names: leftovers of applies before journals existed.
    std::filesystem::path installDir;
    // A signature left without this patch (a cut between the two deletions) is removed.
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
        Failed,     // the journal could not be read or acted on; it stays for the next start
    };
    Kind kind = Kind::Nothing;
    std::string version;                        // the interrupted patch's version (Completed, RolledBack)
    std::vector<std::filesystem::path> renamed; // targets this recovery gave their new content
    std::size_t leftoversRemoved = 0;
    std::string message; // Failed, Busy, and a roll back that had to happen: why
};

Recovery recoverInterruptedApply(const RecoveryOptions &options);

// A staging or backup file name of the applier (".tarnwell-" 8 hex digits ".new" or ".old").
bool isApplyLeftoverName(const std::string &fileName);

} // namespace tarnwell::patch

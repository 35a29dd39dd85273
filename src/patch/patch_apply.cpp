/*
 * Applies a patch as a stepwise state machine: check, stage, flush, commit, record. checkPatch
 * validates each entry's names, size and target through InstallFolders; the check step then
 * computes each target's content offset, marks earlier entries that a later one overwrites, picks
 * unused staged and backup names and saves the journal before any write. Staged files are copied
 * from the patch chunk by chunk, flushed once per file system, and renamed into place by
 * rollForwardFrom after the journal switches to commit mode. Any failure rolls back through the
 * journal.
 */
#include "patch/patch_apply.h"

#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace tarnwell::patch {

namespace {

// Mode for a target that had no regular file; a replaced file keeps its own permission bits.
constexpr mode_t kNewFileMode = 0644;

} // namespace

Status checkPatch(const PatchHeader &header, std::uint64_t fileSize, InstallFolders &folders)
{
    // end sums content sizes unsigned; each size is checked non-negative first, so with
    // contentOffset 100 and sizes 40 and 70 the ends are 140 and 210, and a 200-byte patch fails
    // at the second entry.
    std::uint64_t end = header.contentOffset;
    for (std::size_t i = 0; i < header.entries.size(); ++i) {
        const PatchEntry &e = header.entries[i];
        const std::string n = "entry " + std::to_string(i + 1) + ": ";
        if (!e.folder.empty() && !base::isPlainFileName(e.folder))
            return PatchError{PatchErrorKind::UnsafeName,
                              n + "folder \"" + windows1252ToUtf8(e.folder) + "\" is not a plain name"};
        if (!base::isPlainFileName(e.fileName))
            return PatchError{PatchErrorKind::UnsafeName,
                              n + "file name \"" + windows1252ToUtf8(e.fileName) + "\" is not a plain name"};
        if (e.size < 0)
            return PatchError{PatchErrorKind::NegativeSize,
                              n + "size " + std::to_string(e.size) + " is negative"};
        end += static_cast<std::uint64_t>(e.size);
        if (end > fileSize)
            return PatchError{PatchErrorKind::ContentTruncated, n + "content ends past the end of the patch"};

        const std::string folderName = windows1252ToUtf8(e.folder);
        const std::string name = windows1252ToUtf8(e.fileName);
        // Opening the folder here also refuses a link or a missing folder and caches the
        // descriptor for the later steps that share this InstallFolders.
        const auto dir = folders.folder(folderName);
        if (!dir)
            return PatchError{dir.error().kind, n + dir.error().message};
        const fs::path folder = folders.pathOf(folderName);
        const fs::path target = folder / name;
        // Write and search permission on the folder are needed to create the staged and backup
        // names beside the target.
        if (::faccessat(*dir, ".", W_OK | X_OK, 0) != 0)
            return PatchError{PatchErrorKind::TargetUnwritable,
                              n + base::systemError("cannot write in", folder, errno)};
        struct stat st {};
        // A missing target (ENOENT) passes: the entry then creates a new file.
        if (::fstatat(*dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            // A link is replaced like a file; what it leads to is not touched.
            if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
                return PatchError{PatchErrorKind::TargetUnwritable,
                                  n + base::quoted(target) + " is not a file"};
            // Root passes this for plain mode bits, but not for an immutable file.
            if (S_ISREG(st.st_mode) && ::faccessat(*dir, name.c_str(), W_OK, 0) != 0)
                return PatchError{PatchErrorKind::TargetUnwritable,
                                  n + base::systemError("cannot write", target, errno)};
        } else if (errno != ENOENT) {
            return PatchError{PatchErrorKind::TargetUnwritable,
                              n + base::systemError("cannot look at", target, errno)};
        }
    }
    return Status::success();
}

Status checkPatch(const PatchHeader &header, std::uint64_t fileSize, const fs::path &installDir)
{
    auto folders = InstallFolders::open(installDir);
    if (!folders)
        return folders.error();
    return checkPatch(header, fileSize, *folders);
}

// True for the six kinds that checkPatch raises itself or gets from its folder lookups; write,
// record and any other kinds give false.
bool isRefusal(const PatchError &error)
{
    switch (error.kind) {
    case PatchErrorKind::UnsafeName:
    case PatchErrorKind::UnsafeLink:
    case PatchErrorKind::MissingFolder:
    case PatchErrorKind::NegativeSize:
    case PatchErrorKind::ContentTruncated:
    case PatchErrorKind::TargetUnwritable:
        return true;
    default:
        return false;
    }
}

struct PatchApply::Impl {
    enum class Phase { Check, Stage, Flush, Commit, Record, Done };

    struct Target {
        fs::path path;
        std::string folder; // as InstallFolders names it
        std::string name;
        std::uint64_t contentOffset = 0;
        bool superseded = false;      // a later entry writes the same target
        std::size_t journalIndex = 0; // its entry in `journal` (when not superseded)
    };

    const PatchFile &file;
    PatchHeader header;
    fs::path installDir;
    ApplyOptions options;

    Phase phase = Phase::Check;
    State state = State::Running;
    // A placeholder kind with no message until fail() replaces it.
    PatchError error{PatchErrorKind::WriteFailed, {}};
    // Opened by the check; every later step reaches its files through these descriptors.
    std::optional<InstallFolders> folders;
    std::vector<Target> targets;
    // What the apply does, in memory always and on disk when options.journalFile is set.
    Journal journal;
    // Set by the first successful journal write and never cleared; rollBack and record use it to
    // know a journal file exists.
    bool journalWritten = false;
    JournalLock lock;
    std::size_t current = 0;   // entry being staged
    std::uint64_t written = 0; // bytes of it already staged
    // The staged file being written, or -1 between files; it stays open across steps because one
    // file is copied over several.
    int stagedFd = -1;
    std::vector<unsigned char> buffer;
    // Turned off for the rest of the apply once copy_file_range reports it cannot copy here.
    bool useCopyRange = true;
    std::mt19937_64 random{std::random_device{}()};

    Impl(const PatchFile &f, PatchHeader h, fs::path dir, ApplyOptions o)
        : file(f), header(std::move(h)), installDir(std::move(dir)), options(std::move(o))
    {
        // A floor of 4096 keeps a zero chunkBytes from making each stage step copy nothing and
        // never advance.
        options.chunkBytes = std::max<std::size_t>(options.chunkBytes, 4096);
    }

    void hook(ApplyPhase phase, std::size_t index)
    {
        if (options.beforeStep)
            options.beforeStep(phase, index);
    }

    // Every target folder was opened by checkPatch, so this returns a cached descriptor.
    int folderFd(const std::string &folder) { return *folders->folder(folder); }

    // A name of the applier's (".tarnwell-" 8 hex digits + suffix) that nothing in `folder` has.
    fs::path freshName(const std::string &folder, const char *suffix, const std::set<fs::path> &taken)
    {
        for (;;) {
            char name[32];
            // 32 random bits printed as 8 hex digits, e.g. ".tarnwell-0000abcd.new".
            std::snprintf(name, sizeof name, ".tarnwell-%08llx%s",
                          static_cast<unsigned long long>(random() & 0xffffffffULL), suffix);
            const fs::path p = folders->pathOf(folder) / name;
            struct stat st {};
            // A name is taken only when no earlier pick in this apply holds it and fstatat fails
            // with ENOENT; any other lookup result makes the loop draw again.
            if (!taken.contains(p) && ::fstatat(folderFd(folder), name, &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                errno == ENOENT)
                return p;
        }
    }

    Status saveJournal(JournalMode mode)
    {
        journal.mode = mode;
        if (options.journalFile.empty())
            return Status::success();
        const Status saved = writeJournal(options.journalFile, journal);
        journalWritten = journalWritten || saved.ok();
        return saved;
    }

    void fail(PatchErrorKind kind, std::string message)
    {
        // Rolling back first lets its note be appended to the message; it also releases the lock.
        message += rollBack();
        error = PatchError{kind, std::move(message)};
        state = State::Failed;
        phase = Phase::Done;
    }

    // Puts every replaced file back and removes the staged ones; returns a note for anything
    // that could not be undone (the journal then stays for the next start to try again).
    std::string rollBack()
    {
        if (stagedFd >= 0)
            ::close(stagedFd);
        stagedFd = -1;
        // A journal already in commit mode is rewritten as roll-back before the undo, so the file
        // on disk no longer says commit while renames are reversed.
        if (journal.mode == JournalMode::Commit && journalWritten)
            (void)saveJournal(JournalMode::RollBack);
        const std::string note = folders ? rollBackFrom(journal, *folders) : std::string();
        // Only when everything was undone does finishFrom get the journal file, with an empty
        // journal and so no entries to settle.
        if (note.empty() && journalWritten)
            finishFrom(Journal{}, *folders, options.journalFile, false, {});
        journal.entries.clear();
        lock.release();
        return note;
    }

    void check()
    {
        auto opened = InstallFolders::open(installDir);
        if (!opened) {
            fail(opened.error().kind, opened.error().message);
            return;
        }
        folders.emplace(std::move(*opened));
        const Status checked = checkPatch(header, file.size(), *folders);
        if (!checked.ok()) {
            fail(checked.error().kind, checked.error().message);
            return;
        }
        // last maps each target path to the latest entry writing it; when the first and third
        // entries both name bin/x, the first is marked superseded and only the third's content is
        // staged.
        std::map<fs::path, std::size_t> last;
        std::uint64_t offset = header.contentOffset;
        for (std::size_t i = 0; i < header.entries.size(); ++i) {
            Target t;
            t.folder = windows1252ToUtf8(header.entries[i].folder);
            t.name = windows1252ToUtf8(header.entries[i].fileName);
            t.path = folders->pathOf(t.folder) / t.name;
            // Offsets advance over superseded entries too, since their bytes still sit in the
            // patch.
            t.contentOffset = offset;
            offset += static_cast<std::uint64_t>(header.entries[i].size);
            auto [it, fresh] = last.try_emplace(t.path, i);
            if (!fresh) {
                targets[it->second].superseded = true;
                it->second = i;
            }
            targets.push_back(std::move(t));
        }

        // Every name is chosen now, so the journal names each file the apply may leave.
        journal.version = header.version;
        journal.patch = file.path();
        std::set<fs::path> taken;
        for (Target &t : targets) {
            if (t.superseded)
                continue;
            JournalEntry e;
            e.target = t.path;
            e.folder = t.folder;
            // taken keeps the names picked in this loop apart, since none of them exists on disk
            // yet for fstatat to see.
            e.staged = freshName(t.folder, ".new", taken);
            taken.insert(e.staged);
            struct stat st {};
            // A backup name is reserved only when something, file or link, is already at the
            // target.
            if (::fstatat(folderFd(t.folder), t.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                e.backup = freshName(t.folder, ".old", taken);
                taken.insert(e.backup);
            }
            t.journalIndex = journal.entries.size();
            journal.entries.push_back(std::move(e));
        }
        if (!options.journalFile.empty()) {
            // A zero timeout: if another process holds the lock, the apply fails at once rather
            // than waiting.
            if (!lock.take(options.journalFile, std::chrono::milliseconds(0))) {
                fail(PatchErrorKind::WriteFailed, "another update is being applied or repaired right now");
                return;
            }
            hook(ApplyPhase::Journal, 0);
            const Status saved = saveJournal(JournalMode::Stage);
            if (!saved.ok()) {
                fail(saved.error().kind, saved.error().message);
                return;
            }
        }
        phase = Phase::Stage;
    }

    void stage()
    {
        // current indexes both header.entries and targets, which line up one to one; superseded
        // entries are passed over without writing.
        while (current < targets.size() && targets[current].superseded)
            ++current;
        if (current == targets.size()) {
            phase = Phase::Flush;
            return;
        }
        Target &t = targets[current];
        JournalEntry &e = journal.entries[t.journalIndex];
        const std::uint64_t size = static_cast<std::uint64_t>(header.entries[current].size);
        if (stagedFd < 0) {
            hook(ApplyPhase::Stage, current);
            // O_EXCL with O_NOFOLLOW refuses anything that appeared under the staged name since
            // the check, links included; 0600 holds until fchmod sets the final bits.
            stagedFd = ::openat(folderFd(t.folder), e.staged.filename().c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (stagedFd < 0) {
                fail(PatchErrorKind::WriteFailed, base::systemError("cannot create", e.staged, errno));
                return;
            }
            written = 0;
        }

        // At most one chunk per step: 10 MiB with 4 MiB chunks takes three steps of 4, 4 and 2
        // MiB.
        const std::uint64_t part = std::min<std::uint64_t>(size - written, options.chunkBytes);
        if (!copyContent(t, e, part))
            return;
        if (written < size)
            return;

        // The new file keeps the permission bits of the one it replaces, so programs stay runnable.
        struct stat old {};
        const bool replacesFile =
            ::fstatat(folderFd(t.folder), t.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(old.st_mode);
        // Only the 0777 bits are carried over, not setuid, setgid or sticky; a link or a new
        // target gets kNewFileMode.
        const mode_t mode = replacesFile ? (old.st_mode & 0777) : kNewFileMode;
        struct stat staged {};
        if (::fchmod(stagedFd, mode) != 0 || ::fstat(stagedFd, &staged) != 0) {
            fail(PatchErrorKind::WriteFailed, base::systemError("cannot finish", e.staged, errno));
            return;
        }
        e.device = staged.st_dev;
        e.inode = staged.st_ino;
        // Start writing it out now, so the flush before the renames mostly waits on I/O in flight.
        ::sync_file_range(stagedFd, 0, 0, SYNC_FILE_RANGE_WRITE);
        ::close(stagedFd);
        // -1 makes the next step open a fresh staged file for the next entry.
        stagedFd = -1;
        ++current;
    }

    // Copies `count` content bytes of `t` into its staged file, in the kernel where it can.
    bool copyContent(Target &t, const JournalEntry &e, std::uint64_t count)
    {
        while (count > 0) {
            // The patch offset is recomputed from written each pass, so a partial copy or the
            // switch to buffered reads resumes exactly where it stopped.
            auto from = static_cast<off64_t>(t.contentOffset + written);
            const ssize_t copied = useCopyRange
                                       ? ::copy_file_range(file.descriptor(), &from, stagedFd, nullptr,
                                                           static_cast<std::size_t>(count), 0)
                                       : -1;
            if (copied > 0) {
                written += static_cast<std::uint64_t>(copied);
                count -= static_cast<std::uint64_t>(copied);
                continue;
            }
            // These errors mean the kernel or file systems cannot do the copy and fall through to
            // the buffer; any other error fails the entry.
            if (copied < 0 && useCopyRange && errno != EXDEV && errno != ENOSYS && errno != EINVAL &&
                errno != EOPNOTSUPP) {
                fail(PatchErrorKind::WriteFailed, base::systemError("cannot write", e.staged, errno));
                return false;
            }
            // Zero bytes copied means the patch ended before this entry's content did.
            if (copied == 0 && useCopyRange) {
                fail(PatchErrorKind::WriteFailed, "the patch could not be read to its end");
                return false;
            }
            // File systems that cannot copy between themselves: through a buffer.
            useCopyRange = false;
            // A 1 MiB buffer; a chunk larger than that takes several passes of this loop.
            buffer.resize(std::size_t{1} << 20);
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
            if (!file.readAt(t.contentOffset + written, buffer.data(), n)) {
                fail(PatchErrorKind::WriteFailed, "the patch could not be read to its end");
                return false;
            }
            if (!base::writeAll(stagedFd, buffer.data(), n)) {
                fail(PatchErrorKind::WriteFailed, base::systemError("cannot write", e.staged, errno));
                return false;
            }
            written += n;
            count -= n;
        }
        return true;
    }

    // The staged contents reach the disk before any of them is renamed into place: one flush per
    // file system rather than one per file, which would cost a journal commit each.
    void flush()
    {
        std::set<dev_t> flushed;
        for (const JournalEntry &e : journal.entries) {
            const int fd =
                ::openat(folderFd(e.folder), e.staged.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            struct stat st {};
            if (fd < 0 || ::fstat(fd, &st) != 0) {
                const int err = errno;
                if (fd >= 0)
                    ::close(fd);
                fail(PatchErrorKind::WriteFailed, base::systemError("cannot open", e.staged, err));
                return;
            }
            // The insert fails for a device already seen, which skips syncfs, so each file system
            // is synced once.
            const bool ok = !flushed.insert(st.st_dev).second || ::syncfs(fd) == 0;
            // errno is kept before close can change it.
            const int err = errno;
            ::close(fd);
            if (!ok) {
                fail(PatchErrorKind::WriteFailed, base::systemError("cannot flush", e.staged, err));
                return;
            }
        }
        phase = Phase::Commit;
    }

    void commit()
    {
        // From here on the apply is finished, not undone, should the process end: every new
        // content is on disk and the journal names it.
        if (!options.journalFile.empty())
            hook(ApplyPhase::Journal, 1);
        const Status saved = saveJournal(JournalMode::Commit);
        if (!saved.ok()) {
            journal.mode = JournalMode::Stage; // nothing renamed: removing the staged files undoes it
            fail(saved.error().kind, saved.error().message);
            return;
        }
        std::string failure;
        // rollForwardFrom does the renames and fills failure with a message when it returns false.
        if (!rollForwardFrom(journal, *folders, options.beforeStep, nullptr, failure)) {
            fail(PatchErrorKind::WriteFailed, failure);
            return;
        }
        phase = Phase::Record;
    }

    void record()
    {
        hook(ApplyPhase::Record, 0);
        // An unset recordVersion counts as recorded.
        if (options.recordVersion && !options.recordVersion()) {
            fail(PatchErrorKind::RecordFailed, "the new version could not be recorded");
            return;
        }
        // The journal file is passed only if one was written, so an apply without a journal has
        // none to remove.
        finishFrom(journal, *folders, journalWritten ? options.journalFile : fs::path(), options.removePatch,
                   options.beforeStep);
        // With the entries cleared and the lock released, nothing remains for a rollback to touch.
        journal.entries.clear();
        lock.release();
        state = State::Succeeded;
        phase = Phase::Done;
    }
};

PatchApply::PatchApply(const PatchFile &file, PatchHeader header, fs::path installDir, ApplyOptions options)
    : d_(std::make_unique<Impl>(file, std::move(header), std::move(installDir), std::move(options)))
{
}

PatchApply::~PatchApply()
{
    // Abandoned half way (before its end, or between its renames and the record): undone.
    if (d_->state == State::Running)
        d_->rollBack();
}

// Runs one unit of the current phase: one step per chunk while staging, one for each other phase;
// in Done it does nothing, so extra calls only return the final state.
PatchApply::State PatchApply::step()
{
    switch (d_->phase) {
    case Impl::Phase::Check:
        d_->check();
        break;
    case Impl::Phase::Stage:
        d_->stage();
        break;
    case Impl::Phase::Flush:
        d_->flush();
        break;
    case Impl::Phase::Commit:
        d_->commit();
        break;
    case Impl::Phase::Record:
        d_->record();
        break;
    case Impl::Phase::Done:
        break;
    }
    return d_->state;
}

PatchApply::State PatchApply::state() const
{
    return d_->state;
}

const PatchError &PatchApply::error() const
{
    return d_->error;
}

Status applyPatch(const PatchFile &file, const PatchHeader &header, const fs::path &installDir,
                  ApplyOptions options)
{
    PatchApply apply(file, header, installDir, std::move(options));
    while (apply.step() == PatchApply::State::Running) {
    }
    if (apply.state() == PatchApply::State::Failed)
        return apply.error();
    return Status::success();
}

} // namespace tarnwell::patch

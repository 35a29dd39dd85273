#include "patch/patch_journal.h"

#include "base/files.h"

#include "patch/patch_signature.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace tarnwell::patch {

namespace {

constexpr char kMagic[] = "tarnwell-apply-journal 1";

std::string hex(const std::string &bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2 + 1);
    for (const unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out.empty() ? "-" : out;
}

bool fromHex(const std::string &hex, std::string &out)
{
    out.clear();
    if (hex == "-")
        return true;
    if (hex.size() % 2 != 0)
        return false;
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

const char *modeName(JournalMode mode)
{
    switch (mode) {
    case JournalMode::Stage:
        return "stage";
    case JournalMode::Commit:
        return "commit";
    case JournalMode::RollBack:
        return "rollback";
    }
    return "?";
}

bool pathExists(const fs::path &p, struct stat *st = nullptr)
{
    struct stat local {};
    return ::lstat(p.c_str(), st ? st : &local) == 0;
}

bool sameFile(const struct stat &st, dev_t device, ino_t inode)
{
    return inode != 0 && st.st_dev == device && st.st_ino == inode;
}

void syncFolders(const Journal &journal)
{
    std::set<fs::path> folders;
    for (const JournalEntry &e : journal.entries)
        folders.insert(e.target.parent_path());
    for (const fs::path &folder : folders)
        base::syncFolder(folder);
}

void call(const StepHook &hook, ApplyPhase phase, std::size_t index)
{
    if (hook)
        hook(phase, index);
}

// Removes a file that may be gone already; true unless it is there and stays.
bool removeFile(const fs::path &p)
{
    return ::unlink(p.c_str()) == 0 || errno == ENOENT;
}

} // namespace

fs::path journalPathIn(const fs::path &toolsFolder)
{
    return toolsFolder / ".tarnwell-journal";
}

bool isApplyLeftoverName(const std::string &name)
{
    // ".tarnwell-" + 8 hex digits + ".new" or ".old"
    if (name.size() != 22 || !name.starts_with(".tarnwell-"))
        return false;
    for (std::size_t i = 10; i < 18; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return false;
    return name.ends_with(".new") || name.ends_with(".old");
}

Status writeJournal(const fs::path &file, const Journal &journal)
{
    std::ostringstream text;
    text << kMagic << "\nmode " << modeName(journal.mode) << "\nversion " << hex(journal.version)
         << "\npatch " << hex(journal.patch.string()) << "\n";
    for (const JournalEntry &e : journal.entries)
        text << "entry " << hex(e.target.string()) << ' ' << hex(e.staged.string()) << ' '
             << hex(e.backup.string()) << ' ' << static_cast<unsigned long long>(e.device) << ' '
             << static_cast<unsigned long long>(e.inode) << "\n";
    text << "end\n";

    fs::path temp = file;
    temp += ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return PatchError{PatchErrorKind::WriteFailed,
                          base::systemError("cannot write the journal", temp, errno)};
    const bool written = base::writeAll(fd, text.str().data(), text.str().size()) && ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!written || ::rename(temp.c_str(), file.c_str()) != 0) {
        const int renameErr = written ? errno : err;
        ::unlink(temp.c_str());
        return PatchError{PatchErrorKind::WriteFailed,
                          base::systemError("cannot write the journal", file, renameErr)};
    }
    base::syncFolder(file.parent_path());
    return Status::success();
}

Expected<Journal> readJournal(const fs::path &file)
{
    FILE *in = std::fopen(file.c_str(), "rb");
    if (!in)
        return PatchError{PatchErrorKind::Unreadable,
                          base::systemError("cannot read the journal", file, errno)};
    std::string content;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        content.append(buffer, got);
    std::fclose(in);

    const PatchError damaged{PatchErrorKind::Unreadable, "the journal \"" + file.string() + "\" is damaged"};
    std::istringstream lines(content);
    std::string line;
    if (!std::getline(lines, line) || line != kMagic)
        return damaged;
    Journal journal;
    bool ended = false, hasMode = false;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string word;
        fields >> word;
        if (word == "end") {
            ended = true;
            break;
        }
        std::string a, b, c;
        if (word == "mode") {
            fields >> a;
            if (a == "stage")
                journal.mode = JournalMode::Stage;
            else if (a == "commit")
                journal.mode = JournalMode::Commit;
            else if (a == "rollback")
                journal.mode = JournalMode::RollBack;
            else
                return damaged;
            hasMode = true;
        } else if (word == "version") {
            if (!(fields >> a) || !fromHex(a, journal.version))
                return damaged;
        } else if (word == "patch") {
            if (!(fields >> a) || !fromHex(a, b))
                return damaged;
            journal.patch = b;
        } else if (word == "entry") {
            unsigned long long device = 0, inode = 0;
            std::string sa, sb, sc, hc;
            if (!(fields >> a >> b >> hc >> device >> inode) || !fromHex(a, sa) || !fromHex(b, sb) ||
                !fromHex(hc, sc) || sa.empty() || sb.empty())
                return damaged;
            journal.entries.push_back(
                JournalEntry{sa, sb, sc, static_cast<dev_t>(device), static_cast<ino_t>(inode)});
        } else {
            return damaged;
        }
    }
    if (!ended || !hasMode)
        return damaged;
    return journal;
}

JournalLock::~JournalLock()
{
    release();
}

bool JournalLock::take(const fs::path &journalFile, std::chrono::milliseconds wait)
{
    release();
    const int fd = ::open(journalFile.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fd_ = fd;
    return true;
}

void JournalLock::release()
{
    if (fd_ >= 0)
        ::close(fd_); // closing the last descriptor drops the lock
    fd_ = -1;
}

std::string rollBackFrom(const Journal &journal)
{
    std::string note;
    const bool renamesBegan = journal.mode != JournalMode::Stage;
    for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) {
        const JournalEntry &e = *it;
        if (renamesBegan) {
            struct stat target {};
            const bool hasTarget = pathExists(e.target, &target);
            struct stat backup {};
            if (!e.backup.empty() && pathExists(e.backup, &backup)) {
                // A backup that is the target itself (cut between the link and the rename) only goes.
                const bool same =
                    hasTarget && target.st_dev == backup.st_dev && target.st_ino == backup.st_ino;
                if (!same && ::rename(e.backup.c_str(), e.target.c_str()) != 0)
                    note += "; " + base::systemError("could not restore", e.target, errno) +
                            " (old content in \"" + e.backup.string() + "\")";
                else if (same)
                    removeFile(e.backup);
            } else if (e.backup.empty() && hasTarget && sameFile(target, e.device, e.inode)) {
                // A file the patch added: it goes again.
                if (!removeFile(e.target))
                    note += "; " + base::systemError("could not remove", e.target, errno);
            }
        }
        if (!removeFile(e.staged))
            note += "; " + base::systemError("could not remove", e.staged, errno);
    }
    syncFolders(journal);
    return note;
}

bool rollForwardFrom(const Journal &journal, const StepHook &hook, std::vector<fs::path> *renamed,
                     std::string &failure)
{
    for (std::size_t i = 0; i < journal.entries.size(); ++i) {
        const JournalEntry &e = journal.entries[i];
        if (!pathExists(e.staged))
            continue; // renamed before
        call(hook, ApplyPhase::Commit, i);
        if (!e.backup.empty() && !pathExists(e.backup) && ::link(e.target.c_str(), e.backup.c_str()) != 0 &&
            errno != ENOENT) {
            failure = base::systemError("cannot keep the old", e.target, errno);
            return false;
        }
        if (::rename(e.staged.c_str(), e.target.c_str()) != 0) {
            failure = base::systemError("cannot replace", e.target, errno);
            return false;
        }
        if (renamed)
            renamed->push_back(e.target);
    }
    syncFolders(journal);
    return true;
}

void finishFrom(const Journal &journal, const fs::path &journalFile, bool removePatch, const StepHook &hook)
{
    call(hook, ApplyPhase::Cleanup, 0);
    for (const JournalEntry &e : journal.entries)
        if (!e.backup.empty())
            removeFile(e.backup);
    if (removePatch && !journal.patch.empty()) {
        // The patch before its signature: a cut between the two leaves a lone signature, which
        // the next start removes; never a patch without its signature.
        call(hook, ApplyPhase::Cleanup, 1);
        removeFile(journal.patch);
        call(hook, ApplyPhase::Cleanup, 2);
        removeFile(signaturePathFor(journal.patch));
    }
    if (!journalFile.empty()) {
        call(hook, ApplyPhase::Cleanup, 3);
        removeFile(journalFile);
        base::syncFolder(journalFile.parent_path());
    }
}

namespace {

// Every target either still has its staged file or already is it: the commit can be finished.
bool canRollForward(const Journal &journal)
{
    for (const JournalEntry &e : journal.entries) {
        struct stat target {};
        if (!pathExists(e.staged) && !(pathExists(e.target, &target) && sameFile(target, e.device, e.inode)))
            return false;
    }
    return true;
}

std::size_t sweepLeftovers(const fs::path &installDir)
{
    std::size_t removed = 0;
    std::error_code ec;
    std::vector<fs::path> folders{installDir};
    for (const auto &entry : fs::directory_iterator(installDir, ec))
        if (entry.is_directory(ec) && !entry.is_symlink(ec))
            folders.push_back(entry.path());
    for (const fs::path &folder : folders) {
        std::vector<fs::path> found;
        for (const auto &entry : fs::directory_iterator(folder, ec))
            if (isApplyLeftoverName(entry.path().filename().string()) && entry.is_regular_file(ec))
                found.push_back(entry.path());
        for (const fs::path &p : found)
            removed += ::unlink(p.c_str()) == 0 ? 1 : 0;
    }
    return removed;
}

} // namespace

Recovery recoverInterruptedApply(const RecoveryOptions &options)
{
    Recovery out;
    JournalLock lock;
    if (!lock.take(options.journalFile, options.lockWait)) {
        // Also when the tools folder is missing: then there is no journal either.
        out.kind =
            pathExists(options.journalFile.parent_path()) ? Recovery::Kind::Busy : Recovery::Kind::Nothing;
        if (out.kind == Recovery::Kind::Busy)
            out.message = "an update is being applied right now";
        return out;
    }

    fs::path temp = options.journalFile;
    temp += ".tmp";
    removeFile(temp); // a journal cut short while written: its apply had not renamed anything yet

    if (pathExists(options.journalFile)) {
        auto read = readJournal(options.journalFile);
        if (!read) {
            out.kind = Recovery::Kind::Failed;
            out.message = read.error().message;
            return out;
        }
        Journal journal = std::move(*read);
        out.version = journal.version;
        bool forward = journal.mode == JournalMode::Commit && canRollForward(journal);
        if (journal.mode == JournalMode::Commit && !forward)
            out.message = "the interrupted update cannot be finished: its files changed since";
        if (forward) {
            std::string failure;
            if (!rollForwardFrom(journal, {}, &out.renamed, failure)) {
                out.message = failure;
                forward = false;
            } else if (options.recordVersion && !options.recordVersion(journal.version)) {
                out.message = "the new version could not be recorded";
                forward = false;
            }
            if (!forward) {
                journal.mode = JournalMode::RollBack;
                out.renamed.clear();
                // Best effort: should this fail, the journal still says Commit and the next start
                // tries again from what is on disk.
                (void)writeJournal(options.journalFile, journal);
            }
        }
        if (forward) {
            finishFrom(journal, options.journalFile, true, {});
            out.kind = Recovery::Kind::Completed;
        } else {
            const std::string note = rollBackFrom(journal);
            if (!note.empty()) {
                out.kind = Recovery::Kind::Failed;
                out.message += note;
                return out; // the journal stays: the next start tries again
            }
            finishFrom(Journal{journal.mode, journal.version, {}, {}}, options.journalFile, false, {});
            out.kind = Recovery::Kind::RolledBack;
        }
    }

    if (!options.installDir.empty())
        out.leftoversRemoved += sweepLeftovers(options.installDir);
    if (!options.patchFile.empty() && !pathExists(options.patchFile) &&
        pathExists(signaturePathFor(options.patchFile)))
        out.leftoversRemoved += removeFile(signaturePathFor(options.patchFile)) ? 1 : 0;
    return out;
}

} // namespace tarnwell::patch

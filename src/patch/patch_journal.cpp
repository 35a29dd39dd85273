#include "patch/patch_journal.h"

#include "base/files.h"

#include "patch/patch_signature.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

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

// The same for `name` in the folder `dirFd`, never following a link.
bool existsAt(int dirFd, const fs::path &name, struct stat *st = nullptr)
{
    struct stat local {};
    return ::fstatat(dirFd, name.c_str(), st ? st : &local, AT_SYMLINK_NOFOLLOW) == 0;
}

bool sameFile(const struct stat &st, dev_t device, ino_t inode)
{
    return inode != 0 && st.st_dev == device && st.st_ino == inode;
}

// The folder of an entry, already opened by the applier or by placeJournal; -1 when it can't be.
int folderOf(InstallFolders &folders, const JournalEntry &e)
{
    auto fd = folders.folder(e.folder);
    return fd ? *fd : -1;
}

void syncFolders(const Journal &journal, InstallFolders &folders)
{
    std::set<std::string> synced;
    for (const JournalEntry &e : journal.entries)
        if (synced.insert(e.folder).second)
            if (const int fd = folderOf(folders, e); fd >= 0)
                base::syncFolder(fd);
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

bool removeAt(int dirFd, const fs::path &name)
{
    return ::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT;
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

bool isSetAsideJournalName(const std::string &name)
{
    return name.starts_with(".tarnwell-journal.damaged");
}

std::string journalText(const Journal &journal)
{
    std::ostringstream text;
    text << kMagic << "\nmode " << modeName(journal.mode) << "\nversion " << hex(journal.version)
         << "\npatch " << hex(journal.patch.string()) << "\n";
    for (const JournalEntry &e : journal.entries)
        text << "entry " << hex(e.target.string()) << ' ' << hex(e.staged.string()) << ' '
             << hex(e.backup.string()) << ' ' << static_cast<unsigned long long>(e.device) << ' '
             << static_cast<unsigned long long>(e.inode) << "\n";
    text << "end\n";
    return text.str();
}

Status writeJournal(const fs::path &file, const Journal &journal)
{
    const std::string text = journalText(journal);
    fs::path temp = file;
    temp += ".tmp";
    // A new file, never one that is there already: a link planted under that name leads nowhere.
    removeFile(temp);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return PatchError{PatchErrorKind::WriteFailed,
                          base::systemError("cannot write the journal", temp, errno)};
    const bool written = base::writeAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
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

Expected<Journal> parseJournal(std::string_view content)
{
    const PatchError damaged{PatchErrorKind::Unreadable, "is damaged"};
    std::istringstream lines{std::string(content)};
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
                JournalEntry{sa, sb, sc, static_cast<dev_t>(device), static_cast<ino_t>(inode), {}});
        } else {
            return damaged;
        }
    }
    if (!ended || !hasMode)
        return damaged;
    return journal;
}

Expected<Journal> readJournal(const fs::path &file)
{
    const base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isValid())
        return PatchError{PatchErrorKind::Unreadable,
                          errno == ELOOP ? "is a link" : base::systemError("cannot be read:", file, errno)};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return PatchError{PatchErrorKind::Unreadable, "is not a file"};
    if (static_cast<std::uint64_t>(st.st_size) > kMaxJournalBytes)
        return PatchError{PatchErrorKind::Unreadable, "is larger than any journal"};
    std::string content(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < content.size()) {
        const ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    content.resize(got);
    return parseJournal(content);
}

namespace {

// Where `p`, a path the journal names, lies: "" for the installation folder, the name of a
// folder directly below it, or an error when it is neither.
Expected<std::string> placeOf(const fs::path &p, InstallFolders &folders)
{
    const auto outside = [&] {
        return PatchError{PatchErrorKind::UnsafeName,
                          "names " + base::quoted(p) + ", which is not a file of the installation"};
    };
    if (!base::isPlainFileName(p.filename().string()))
        return outside();
    const fs::path parent = p.parent_path();
    std::string folder;
    if (isSameFolder(parent, folders.path()))
        folder.clear();
    else if (base::isPlainFileName(parent.filename().string()) &&
             isSameFolder(parent.parent_path(), folders.path()))
        folder = parent.filename().string();
    else
        return outside();
    if (auto fd = folders.folder(folder); !fd)
        return PatchError{fd.error().kind, "names " + base::quoted(p) + ": " + fd.error().message};
    return folder;
}

} // namespace

Status placeJournal(Journal &journal, InstallFolders &folders, const fs::path &patchFile)
{
    for (JournalEntry &e : journal.entries) {
        auto folder = placeOf(e.target, folders);
        if (!folder)
            return folder.error();
        // The staged and backup files were named beside the target by the applier.
        for (const fs::path *own : {&e.staged, &e.backup}) {
            if (own->empty() && own == &e.backup)
                continue;
            if (own->parent_path() != e.target.parent_path() ||
                !isApplyLeftoverName(own->filename().string()))
                return PatchError{PatchErrorKind::UnsafeName, "names " + base::quoted(*own) +
                                                                  ", which is no file of an update beside " +
                                                                  base::quoted(e.target)};
        }
        const fs::path folderPath = folders.pathOf(*folder);
        e.folder = *folder;
        e.target = folderPath / e.target.filename();
        e.staged = folderPath / e.staged.filename();
        if (!e.backup.empty())
            e.backup = folderPath / e.backup.filename();
    }
    if (!journal.patch.empty()) {
        if (patchFile.empty() || journal.patch.filename() != patchFile.filename() ||
            !isSameFolder(journal.patch.parent_path(), patchFile.parent_path()))
            return PatchError{PatchErrorKind::UnsafeName, "names " + base::quoted(journal.patch) +
                                                              " as its patch, which is not " +
                                                              base::quoted(patchFile)};
        journal.patch = patchFile;
    }
    return Status::success();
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

std::string rollBackFrom(const Journal &journal, InstallFolders &folders)
{
    std::string note;
    const bool renamesBegan = journal.mode != JournalMode::Stage;
    for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) {
        const JournalEntry &e = *it;
        const int dir = folderOf(folders, e);
        if (dir < 0) {
            note += "; cannot open the folder of " + base::quoted(e.target);
            continue;
        }
        const fs::path targetName = e.target.filename(), stagedName = e.staged.filename();
        const fs::path backupName = e.backup.filename();
        if (renamesBegan) {
            struct stat target {};
            const bool hasTarget = existsAt(dir, targetName, &target);
            struct stat backup {};
            if (!e.backup.empty() && existsAt(dir, backupName, &backup)) {
                // A backup that is the target itself (cut between the link and the rename) only goes.
                const bool same =
                    hasTarget && target.st_dev == backup.st_dev && target.st_ino == backup.st_ino;
                if (!same && ::renameat(dir, backupName.c_str(), dir, targetName.c_str()) != 0)
                    note += "; " + base::systemError("could not restore", e.target, errno) +
                            " (old content in \"" + e.backup.string() + "\")";
                else if (same)
                    removeAt(dir, backupName);
            } else if (e.backup.empty() && hasTarget && sameFile(target, e.device, e.inode)) {
                // A file the patch added: it goes again.
                if (!removeAt(dir, targetName))
                    note += "; " + base::systemError("could not remove", e.target, errno);
            }
        }
        if (!removeAt(dir, stagedName))
            note += "; " + base::systemError("could not remove", e.staged, errno);
    }
    syncFolders(journal, folders);
    return note;
}

bool rollForwardFrom(const Journal &journal, InstallFolders &folders, const StepHook &hook,
                     std::vector<fs::path> *renamed, std::string &failure)
{
    for (std::size_t i = 0; i < journal.entries.size(); ++i) {
        const JournalEntry &e = journal.entries[i];
        const int dir = folderOf(folders, e);
        if (dir < 0) {
            failure = "cannot open the folder of " + base::quoted(e.target);
            return false;
        }
        const fs::path targetName = e.target.filename(), stagedName = e.staged.filename();
        const fs::path backupName = e.backup.filename();
        if (!existsAt(dir, stagedName))
            continue; // renamed before
        call(hook, ApplyPhase::Commit, i);
        if (!e.backup.empty() && !existsAt(dir, backupName) &&
            ::linkat(dir, targetName.c_str(), dir, backupName.c_str(), 0) != 0 && errno != ENOENT) {
            failure = base::systemError("cannot keep the old", e.target, errno);
            return false;
        }
        if (::renameat(dir, stagedName.c_str(), dir, targetName.c_str()) != 0) {
            failure = base::systemError("cannot replace", e.target, errno);
            return false;
        }
        if (renamed)
            renamed->push_back(e.target);
    }
    syncFolders(journal, folders);
    return true;
}

void finishFrom(const Journal &journal, InstallFolders &folders, const fs::path &journalFile,
                bool removePatch, const StepHook &hook)
{
    call(hook, ApplyPhase::Cleanup, 0);
    for (const JournalEntry &e : journal.entries)
        if (const int dir = folderOf(folders, e); !e.backup.empty() && dir >= 0)
            removeAt(dir, e.backup.filename());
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
bool canRollForward(const Journal &journal, InstallFolders &folders)
{
    for (const JournalEntry &e : journal.entries) {
        const int dir = folderOf(folders, e);
        struct stat target {};
        if (dir < 0 ||
            (!existsAt(dir, e.staged.filename()) &&
             !(existsAt(dir, e.target.filename(), &target) && sameFile(target, e.device, e.inode))))
            return false;
    }
    return true;
}

// The names in the folder `dirFd` (listed through a descriptor of its own, so `dirFd` stays as
// it is), with whether each is a folder (never a link to one).
std::vector<std::pair<std::string, bool>> listFolder(int dirFd)
{
    std::vector<std::pair<std::string, bool>> names;
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return names;
    }
    while (const dirent *d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        const bool isFolder = existsAt(dirFd, name, &st) && S_ISDIR(st.st_mode);
        names.emplace_back(name, isFolder);
    }
    ::closedir(dir);
    return names;
}

std::size_t sweepLeftovers(InstallFolders &folders)
{
    std::size_t removed = 0;
    const auto sweep = [&](int dirFd) {
        for (const auto &[name, isFolder] : listFolder(dirFd)) {
            struct stat st {};
            if (!isFolder && isApplyLeftoverName(name) && existsAt(dirFd, name, &st) && S_ISREG(st.st_mode))
                removed += ::unlinkat(dirFd, name.c_str(), 0) == 0 ? 1 : 0;
        }
    };
    const int root = *folders.folder({});
    for (const auto &[name, isFolder] : listFolder(root))
        if (isFolder)
            if (auto below = folders.folder(name))
                sweep(*below);
    sweep(root);
    return removed;
}

bool hasSetAsideJournal(const fs::path &toolsFolder)
{
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(toolsFolder, ec))
        if (isSetAsideJournalName(entry.path().filename().string()))
            return true;
    return false;
}

// Moves the journal out of the way, under a name of its own that nothing else has, for the user.
bool setAside(const fs::path &journalFile, fs::path &keptAs)
{
    for (int n = 1; n < 1000; ++n) {
        fs::path to = journalFile;
        to += n == 1 ? std::string(".damaged") : ".damaged-" + std::to_string(n);
        if (pathExists(to))
            continue;
        // The journal lock is held: no other start or apply names files here meanwhile.
        if (::rename(journalFile.c_str(), to.c_str()) != 0)
            return false;
        base::syncFolder(journalFile.parent_path());
        keptAs = to;
        return true;
    }
    errno = EEXIST;
    return false;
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

    // The journal lies in the tools folder of the installation it may name files of.
    const fs::path installDir =
        options.installDir.empty() ? options.journalFile.parent_path().parent_path() : options.installDir;
    auto opened = InstallFolders::open(installDir);
    if (!opened) {
        if (pathExists(options.journalFile)) {
            out.kind = Recovery::Kind::Failed;
            out.message = opened.error().message;
        }
        return out;
    }
    InstallFolders folders = std::move(*opened);

    if (pathExists(options.journalFile)) {
        auto read = readJournal(options.journalFile);
        const Status placed = read ? placeJournal(*read, folders, options.patchFile) : Status(read.error());
        if (!placed) {
            // Neither finished nor undone: what it names can't be trusted. Kept for the user, and
            // out of the way of every later update.
            const std::string what =
                "the journal " + base::quoted(options.journalFile) + " " + placed.error().message;
            if (read)
                out.version = read->version;
            if (!setAside(options.journalFile, out.keptAs)) {
                out.kind = Recovery::Kind::Failed;
                out.message = what + ", and it cannot be set aside: " + std::strerror(errno);
                return out;
            }
            out.kind = Recovery::Kind::SetAside;
            out.message = what + "; it is kept as " + base::quoted(out.keptAs) +
                          ", and the files of the update it describes were neither finished nor undone";
        } else {
            Journal journal = std::move(*read);
            out.version = journal.version;
            bool forward = journal.mode == JournalMode::Commit && canRollForward(journal, folders);
            if (journal.mode == JournalMode::Commit && !forward)
                out.message = "the interrupted update cannot be finished: its files changed since";
            if (forward) {
                std::string failure;
                if (!rollForwardFrom(journal, folders, {}, &out.renamed, failure)) {
                    out.message = failure;
                    forward = false;
                } else if (options.recordVersion && !options.recordVersion(journal.version)) {
                    out.message = "the new version could not be recorded";
                    forward = false;
                }
                if (!forward) {
                    journal.mode = JournalMode::RollBack;
                    out.renamed.clear();
                    // Best effort: should this fail, the journal still says Commit and the next
                    // start tries again from what is on disk.
                    (void)writeJournal(options.journalFile, journal);
                }
            }
            if (forward) {
                finishFrom(journal, folders, options.journalFile, true, {});
                out.kind = Recovery::Kind::Completed;
            } else {
                const std::string note = rollBackFrom(journal, folders);
                if (!note.empty()) {
                    out.kind = Recovery::Kind::Failed;
                    out.message += note;
                    return out; // the journal stays: the next start tries again
                }
                finishFrom(Journal{journal.mode, journal.version, {}, {}}, folders, options.journalFile,
                           false, {});
                out.kind = Recovery::Kind::RolledBack;
            }
        }
    }

    if (!hasSetAsideJournal(options.journalFile.parent_path()))
        out.leftoversRemoved += sweepLeftovers(folders);
    if (!options.patchFile.empty() && !pathExists(options.patchFile) &&
        pathExists(signaturePathFor(options.patchFile)))
        out.leftoversRemoved += removeFile(signaturePathFor(options.patchFile)) ? 1 : 0;
    return out;
}

} // namespace tarnwell::patch

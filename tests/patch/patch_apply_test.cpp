/*
 * Tests applying a patch file to a small installation built in a scratch folder, plus checks of a
 * patch's detached signature. Each test writes bytes from patchBytes into tools/Tarnwell.upd,
 * opens the file, reads its header and applies it to the root, optionally with hooks for recording
 * the version or acting before each step. Outcomes are checked against snapshots of the whole tree
 * taken beforehand, so a refusal or rollback must restore every file byte for byte. The leftovers
 * scan for ".tarnwell-" names shows that staged and backup files are gone. Files made immutable
 * are listed so that TearDown can release them.
 */
#include "base/files.h"
#include "patch/patch_apply.h"
#include "patch/patch_file.h"
#include "patch/patch_journal.h"
#include "patch/patch_signature.h"

#include "patch_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <iterator>
#include <optional>

namespace tarnwell::patch {
namespace {

using namespace testing;

// On a failed stat the zeroed struct is returned, so the mode reads as 0; the mask keeps the
// permission, setuid, setgid and sticky bits and drops the file-type bits, so the result compares
// directly with values like 0755.
mode_t modeOf(const fs::path &p)
{
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// A small installation: the program, its help and tools folders, the patch in tools/.
class PatchApplyTest : public ::testing::Test {
  public:
    void SetUp() override
    {
        fs::create_directories(root() / "help");
        fs::create_directories(root() / "tools");
        fs::create_directories(root() / "repository");
        // The old program is longer than any replacement used here, so a replacement that only
        // overwrote from the start would leave a visible tail.
        writeFile(root() / "Tarnwell", "old program, longer than the new one");
        // Non-default modes (0755 here, 0750 on the engine) let the success test show that
        // replaced files keep their own bits rather than getting the new-file mode.
        fs::permissions(root() / "Tarnwell", fs::perms(0755));
        writeFile(root() / "help" / "web.htm", "old help");
        writeFile(root() / "tools" / "engine", "old engine");
        fs::permissions(root() / "tools" / "engine", fs::perms(0750));
    }
    void TearDown() override
    {
        // An immutable file cannot be deleted even by root, so these must be released before
        // ScratchDir removes the tree.
        for (const fs::path &p : immutable)
            setImmutable(p, false);
    }

    const fs::path &root() const { return dir.path(); }
    fs::path patchPath() const { return root() / "tools" / "Tarnwell.upd"; }

    // The patch is written to tools/ before opening, so a test's snapshot taken earlier does not
    // contain it; callers remove patchPath() before comparing.
    Status apply(const std::string &bytes, ApplyOptions options = {})
    {
        writeFile(patchPath(), bytes);
        auto file = PatchFile::open(patchPath());
        EXPECT_TRUE(file);
        auto header = file->readHeader();
        EXPECT_TRUE(header) << header.error().message;
        return applyPatch(*file, *header, root(), std::move(options));
    }

    bool makeImmutable(const fs::path &p)
    {
        // A path is recorded only when the attribute was really set, so TearDown and the rollback
        // test release only what was set.
        if (!setImmutable(p, true))
            return false;
        immutable.push_back(p);
        return true;
    }

    // Files the apply may leave behind other than the patch's targets: none.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> found;
        // recursive_directory_iterator does not follow directory links by default, so a help link
        // pointing outside the root is not scanned here; those tests check the outside folder
        // separately.
        for (const auto &e : fs::recursive_directory_iterator(root()))
            if (e.path().filename().string().starts_with(".tarnwell-"))
                found.push_back(e.path().string());
        return found;
    }

    ScratchDir dir;
    std::vector<fs::path> immutable;
};

TEST_F(PatchApplyTest, ReplacesAndCreatesEveryFileThenRecordsTheVersion)
{
    // 300 KiB + 7 is 307207 bytes; with 64 KiB chunks that is four full chunks (262144 bytes) and
    // a last one of 45063, so chunk boundaries and a partial tail are both crossed.
    const std::string big(300 * 1024 + 7, 'B'); // spans several copy chunks
    const std::string bytes = patchBytes("1.3", {
                                                    {"Tarnwell", "Tarnwell", "", "new program"},
                                                    {"\\tools", "engine", "", "new engine"},
                                                    {"C:\\inst\\help", "web.htm", "", big},
                                                    {"\\tools", "new.txt", "", "fresh"},
                                                    {"\\repository", "empty", "0", ""},
                                                });
    bool recorded = false;
    ApplyOptions options;
    options.chunkBytes = 64 * 1024;
    // Returning true lets the apply finish; a false return is the RecordFailed path tested further
    // down.
    options.recordVersion = [&] {
        // Recorded last: every file is already in place when the version is written.
        EXPECT_EQ(readFile(root() / "Tarnwell"), "new program");
        EXPECT_EQ(readFile(root() / "tools" / "new.txt"), "fresh");
        recorded = true;
        return true;
    };
    const Status status = apply(bytes, options);
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_TRUE(recorded);

    // Whole replacement: the old, longer program leaves no tail behind.
    EXPECT_EQ(readFile(root() / "Tarnwell"), "new program");
    EXPECT_EQ(readFile(root() / "tools" / "engine"), "new engine");
    EXPECT_EQ(readFile(root() / "help" / "web.htm"), big);
    EXPECT_EQ(readFile(root() / "tools" / "new.txt"), "fresh");
    EXPECT_TRUE(fs::is_regular_file(root() / "repository" / "empty"));
    EXPECT_EQ(fs::file_size(root() / "repository" / "empty"), 0u);

    // Replaced files keep their permission bits; new ones get rw-r--r--.
    EXPECT_EQ(modeOf(root() / "Tarnwell"), 0755u);
    EXPECT_EQ(modeOf(root() / "tools" / "engine"), 0750u);
    EXPECT_EQ(modeOf(root() / "help" / "web.htm"), 0644u);
    EXPECT_EQ(modeOf(root() / "tools" / "new.txt"), 0644u);
    EXPECT_TRUE(leftovers().empty());
}

// The kernel will not copy between some file systems (tmpfs to ext4 here): the apply must fall
// back to reading and writing, over several buffers, without losing its place in the patch.
TEST_F(PatchApplyTest, PatchOnAnotherFileSystemIsCopiedThroughABuffer)
{
    struct stat shm {
    }, here{};
    // Skipped when /dev/shm is missing or sits on the same device as the scratch root, since the
    // buffered fallback would then not be exercised.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(root().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    // The process id keeps concurrent runs from sharing one file in /dev/shm.
    const fs::path patch = fs::path("/dev/shm") / ("tarnwell-test-" + std::to_string(::getpid()) + ".upd");
    std::string big(2 * 1024 * 1024 + 513, '\0');
    // The i / 4096 term shifts the pattern every 4096 bytes, so no two blocks are identical and a
    // buffer written twice or at the wrong offset would not compare equal; 2 MiB + 513 ends off
    // any power-of-two buffer boundary.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 4096);
    writeFile(patch, patchBytes("1.3", {{"\\help", "web.htm", "", big}, {"\\tools", "engine", "", "after"}}));
    auto file = PatchFile::open(patch);
    ASSERT_TRUE(file);
    auto header = file->readHeader();
    ASSERT_TRUE(header);
    const Status status = applyPatch(*file, *header, root());
    // Removed before the assertion so that /dev/shm is cleaned up even when the ASSERT returns
    // early.
    fs::remove(patch);
    ASSERT_TRUE(status.ok()) << status.error().message;
    // EXPECT_TRUE on the comparison avoids printing two 2 MiB strings on failure, as EXPECT_EQ
    // would.
    EXPECT_TRUE(readFile(root() / "help" / "web.htm") == big);
    EXPECT_EQ(readFile(root() / "tools" / "engine"), "after");
}

TEST_F(PatchApplyTest, LaterEntryForTheSameFileWins)
{
    // The second entry is shorter than the first, so a write that did not truncate the first
    // result would leave its tail behind.
    const Status status = apply(patchBytes(
        "1.3", {{"\\help", "web.htm", "", "first, long content"}, {"\\help", "web.htm", "", "second"}}));
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(readFile(root() / "help" / "web.htm"), "second");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PatchApplyTest, EmptyPatchSucceedsAndRecordsItsVersion)
{
    bool recorded = false;
    ApplyOptions options;
    // The version is still recorded for a patch with no entries.
    options.recordVersion = [&] { return recorded = true; };
    const auto before = snapshot(root());
    ASSERT_TRUE(apply(patchBytes("1.3", {}), options).ok());
    EXPECT_TRUE(recorded);
    fs::remove(patchPath());
    EXPECT_EQ(snapshot(root()), before);
}

// One refused patch: a trace name, its entries, the error kind expected, and text that must appear
// in the message.
struct RefusalCase {
    const char *name;
    std::vector<RawEntry> entries;
    PatchErrorKind kind;
    const char *text;
};

// Each patch starts with a good entry, so a refusal must also undo nothing: nothing was written.
TEST_F(PatchApplyTest, RefusesBadEntriesBeforeWritingAnything)
{
    writeFile(root() / "repository" / "plainfile", "x");
    // help/sub exists so that the "target is a folder" case names an existing directory as its
    // file.
    fs::create_directories(root() / "help" / "sub");
    const RawEntry good{"Tarnwell", "Tarnwell", "", "new program"};
    // The good first entry comes before each bad one, so the checks must refuse the whole patch
    // before staging or renaming even that first file.
    const RefusalCase cases[] = {
        {"dot-dot file name", {good, {"\\tools", "..", "", "x"}}, PatchErrorKind::UnsafeName, "\"..\""},
        {"dot file name", {good, {"\\tools", ".", "", "x"}}, PatchErrorKind::UnsafeName, "\".\""},
        {"empty file name", {good, {"\\tools", "", "", "x"}}, PatchErrorKind::UnsafeName, "file name"},
        {"slash in file name",
         {good, {"\\tools", "../../evil", "", "x"}},
         PatchErrorKind::UnsafeName,
         "evil"},
        {"backslash in file name", {good, {"\\tools", "a\\b", "", "x"}}, PatchErrorKind::UnsafeName, "a\\b"},
        {"NUL in file name",
         {good, {"\\tools", std::string("a\0b", 3), "", "x"}},
         PatchErrorKind::UnsafeName,
         "file name"},
        {"dot-dot folder", {good, {"\\..", "evil", "", "x"}}, PatchErrorKind::UnsafeName, "folder \"..\""},
        {"dot folder", {good, {"C:\\.", "evil", "", "x"}}, PatchErrorKind::UnsafeName, "folder \".\""},
        {"slash in folder", {good, {"\\a/..", "evil", "", "x"}}, PatchErrorKind::UnsafeName, "folder"},
        {"missing folder", {good, {"\\nowhere", "x", "", "x"}}, PatchErrorKind::MissingFolder, "nowhere"},
        {"folder is a file", {good, {"\\Tarnwell", "x", "", "x"}}, PatchErrorKind::MissingFolder, "Tarnwell"},
        {"target is a folder",
         {good, {"\\help", "sub", "", "x"}},
         PatchErrorKind::TargetUnwritable,
         "not a file"},
        {"negative size", {good, {"\\tools", "x", "-1", ""}}, PatchErrorKind::NegativeSize, "-1"},
        {"content cut short",
         {good, {"\\tools", "x", "100", "only ten b"}},
         PatchErrorKind::ContentTruncated,
         "entry 2"},
    };
    // One snapshot serves every case, since each must leave the tree exactly as it found it once
    // its patch file is removed.
    const auto before = snapshot(root());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool recorded = false;
        ApplyOptions options;
        options.recordVersion = [&] { return recorded = true; };
        const std::string bytes = patchBytes("1.3", c.entries);
        const Status status = apply(bytes, options);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().kind, c.kind) << status.error().message;
        EXPECT_NE(status.error().message.find(c.text), std::string::npos) << status.error().message;
        EXPECT_FALSE(recorded);
        fs::remove(patchPath());
        EXPECT_EQ(snapshot(root()), before);
    }
}

// A folder of the installation that is a link (help -> a folder elsewhere): nothing is written
// through it, wherever it leads, and the refusal names it.
TEST_F(PatchApplyTest, RefusesAPatchThatWouldWriteThroughALinkedFolder)
{
    // A sibling of the scratch folder, named after it so that separate test runs do not meet; it
    // lies outside the installation root.
    const fs::path outside = dir.path() / ".." / ("outside-" + root().filename().string());
    fs::create_directories(outside);
    writeFile(outside / "web.htm", "a file of someone else's");
    struct Case {
        const char *name;
        fs::path leadsTo;
        const char *text;
    };
    // Three kinds of link target: outside the root, a real folder inside it, and a path that does
    // not exist; each is refused with its own wording.
    const Case cases[] = {
        {"out of the installation", outside, "out of the installation"},
        {"inside the installation", root() / "tools", "inside the installation; links are not followed"},
        {"nowhere", root() / "gone", "leads nowhere"},
    };
    // The real help folder is moved aside so that a link can take its name; each case creates the
    // link and removes it at the end.
    fs::rename(root() / "help", root() / "help.real");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directory_symlink(c.leadsTo, root() / "help");
        // Taken after the link exists, so the comparison covers only what the apply might write.
        const auto before = snapshot(root());
        const Status status = apply(patchBytes(
            "1.3", {{"Tarnwell", "Tarnwell", "", "new program"}, {"\\help", "web.htm", "", "new help"}}));
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().kind, PatchErrorKind::UnsafeLink) << status.error().message;
        const std::string &message = status.error().message;
        // The message names the entry, counting from 1, the link and the place it leads to, both
        // quoted by base::quoted.
        EXPECT_NE(message.find("entry 2: folder " + base::quoted(root() / "help") + " is a link to " +
                               base::quoted(c.leadsTo)),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find(c.text), std::string::npos) << message;
        fs::remove(patchPath());
        EXPECT_EQ(snapshot(root()), before);
        EXPECT_EQ(readFile(outside / "web.htm"), "a file of someone else's");
        // fs::remove on a symlink removes the link itself, not the folder it leads to.
        fs::remove(root() / "help");
    }
    fs::remove_all(outside);
}

// The folder checked is the folder written: one swapped for a link while the apply runs (after
// its check) leads nowhere else, for the staged file, the rename and the backup alike.
TEST_F(PatchApplyTest, FolderSwappedForALinkDuringTheApplyIsNotFollowed)
{
    const fs::path outside = dir.path() / ".." / ("outside-" + root().filename().string());
    fs::create_directories(outside);
    writeFile(outside / "web.htm", "a file of someone else's");
    // The swap happens once in each phase: before the second entry is staged, and before it is
    // renamed into place.
    for (const ApplyPhase phase : {ApplyPhase::Stage, ApplyPhase::Commit}) {
        SCOPED_TRACE(phase == ApplyPhase::Stage ? "before staging" : "before renaming");
        // Each pass restores a plain help folder, since the previous one left help.real and a link
        // behind.
        fs::remove_all(root() / "help.real");
        fs::remove_all(root() / "help");
        fs::create_directories(root() / "help");
        writeFile(root() / "help" / "web.htm", "old help");
        ApplyOptions options;
        options.journalFile = journalPathIn(root() / "tools");
        options.beforeStep = [&](ApplyPhase p, std::size_t index) {
            // The index counts from 0, so 1 is the help entry, and the swap comes after the apply
            // has already checked that folder.
            if (p == phase && index == 1) {
                fs::rename(root() / "help", root() / "help.real");
                fs::create_directory_symlink(outside, root() / "help");
            }
        };
        const Status status = apply(patchBytes("1.3", {{"Tarnwell", "Tarnwell", "", "new program"},
                                                       {"\\help", "web.htm", "", "new help"}}),
                                    options);
        // The apply succeeds, and the new help lands in help.real, which is the folder that was
        // checked, now under another name.
        ASSERT_TRUE(status.ok()) << status.error().message;
        EXPECT_EQ(readFile(outside / "web.htm"), "a file of someone else's");
        // Only the original file remains outside, so no staged or backup file was created through
        // the link.
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
        EXPECT_EQ(readFile(root() / "help.real" / "web.htm"), "new help");
        EXPECT_TRUE(leftovers().empty());
        fs::remove(root() / "help");
    }
    fs::remove_all(outside);
}

// A file of the installation that is itself a link is replaced by the new file; what it leads
// to stays as it was.
TEST_F(PatchApplyTest, ALinkAsTargetIsReplacedNotWrittenThrough)
{
    const fs::path outside = dir.path() / ".." / ("outside-" + root().filename().string());
    fs::create_directories(outside);
    writeFile(outside / "web.htm", "a file of someone else's");
    // Read-only, so that writing through the link would fail; the 0644 checked below also shows
    // that the new file does not take the link target's mode.
    fs::permissions(outside / "web.htm", fs::perms(0444));
    fs::remove(root() / "help" / "web.htm");
    fs::create_symlink(outside / "web.htm", root() / "help" / "web.htm");
    const Status status = apply(patchBytes("1.3", {{"\\help", "web.htm", "", "new help"}}));
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_FALSE(fs::is_symlink(root() / "help" / "web.htm"));
    EXPECT_EQ(readFile(root() / "help" / "web.htm"), "new help");
    EXPECT_EQ(modeOf(root() / "help" / "web.htm"), 0644u);
    EXPECT_EQ(readFile(outside / "web.htm"), "a file of someone else's");
    fs::remove_all(outside);
}

// Root ignores mode bits, so an immutable file stands in for a read-only one there.
TEST_F(PatchApplyTest, RefusesAReadOnlyTarget)
{
    const fs::path target = root() / "tools" / "engine";
    // When running as root, the immutable attribute replaces the 0444 mode; if chattr is
    // unavailable the test is skipped.
    if (::geteuid() == 0) {
        if (!makeImmutable(target))
            GTEST_SKIP() << "chattr +i is not available here";
    } else {
        fs::permissions(target, fs::perms(0444));
    }
    const auto before = snapshot(root());
    const Status status =
        apply(patchBytes("1.3", {{"Tarnwell", "Tarnwell", "", "new"}, {"\\tools", "engine", "", "x"}}));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, PatchErrorKind::TargetUnwritable) << status.error().message;
    fs::remove(patchPath());
    // The refusal comes before anything is written, so even the program entry ahead of the engine
    // is unchanged.
    EXPECT_EQ(snapshot(root()), before);
}

// Failures after the check: the file system changes under the apply. The first entry was
// already renamed into place (or staged) and must be put back.
TEST_F(PatchApplyTest, FailureAtTheSecondEntryLeavesEveryFileAsBefore)
{
    struct Case {
        const char *name;
        ApplyPhase phase;
        std::vector<RawEntry> entries;
        // Run from beforeStep at the second entry; a false return means the condition cannot be
        // set up on this machine.
        std::function<bool(PatchApplyTest &)> sabotage; // false: cannot be set up here
        PatchErrorKind kind;
    };
    const RawEntry first{"Tarnwell", "Tarnwell", "", "new program"};
    const Case cases[] = {
        {"rename over a file made immutable",
         ApplyPhase::Commit,
         {first, {"\\help", "web.htm", "", "new help"}, {"\\tools", "engine", "", "new engine"}},
         [](PatchApplyTest &t) { return t.makeImmutable(t.root() / "help" / "web.htm"); },
         PatchErrorKind::WriteFailed},
        {"new file's name taken by a folder",
         ApplyPhase::Commit,
         {first, {"\\tools", "added", "", "new file"}},
         [](PatchApplyTest &t) {
             // A non-empty folder now holds the new file's name, so the final rename onto it
             // cannot succeed.
             fs::create_directories(t.root() / "tools" / "added" / "inside");
             return true;
         },
         PatchErrorKind::WriteFailed},
        {"patch shrinks while staging",
         ApplyPhase::Stage,
         {first, {"\\help", "web.htm", "", "new help"}},
         [](PatchApplyTest &t) {
             // Cutting three bytes from the end of the patch shortens the last entry's content
             // while it is being copied.
             fs::resize_file(t.patchPath(), fs::file_size(t.patchPath()) - 3);
             return true;
         },
         PatchErrorKind::WriteFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = snapshot(root());
        bool sabotaged = false, unavailable = false, recorded = false;
        ApplyOptions options;
        options.recordVersion = [&] { return recorded = true; };
        options.beforeStep = [&](ApplyPhase phase, std::size_t index) {
            if (phase == c.phase && index == 1) {
                if (phase == ApplyPhase::Commit) {
                    // At commit time the first entry has already been renamed into place, so the
                    // rollback has a real replacement to undo.
                    EXPECT_EQ(readFile(root() / "Tarnwell"), "new program"); // entry 1 is in place
                }
                unavailable = !c.sabotage(*this);
                sabotaged = true;
            }
        };
        const Status status = apply(patchBytes("1.3", c.entries), options);
        if (unavailable) {
            // Printed in gtest's own style because a skip cannot be declared from inside one loop
            // case; the remaining cases still run.
            std::cout << "[  SKIPPED ] " << c.name << ": chattr +i is not available here\n";
            fs::remove(patchPath());
            continue;
        }
        ASSERT_TRUE(sabotaged);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().kind, c.kind) << status.error().message;
        EXPECT_FALSE(recorded);
        // Undo the sabotage, then compare: everything else must be byte for byte as before.
        for (const fs::path &p : immutable)
            setImmutable(p, false);
        immutable.clear();
        fs::remove_all(root() / "tools" / "added");
        fs::remove(patchPath());
        EXPECT_EQ(snapshot(root()), before);
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(PatchApplyTest, FailedRecordPutsTheOldFilesBack)
{
    const auto before = snapshot(root());
    ApplyOptions options;
    options.recordVersion = [] { return false; };
    // Both a replacement and a new file are in place when recording fails, so the rollback must
    // restore Tarnwell and also delete tools/added.
    const Status status = apply(patchBytes("1.3", {{"Tarnwell", "Tarnwell", "", "new program"},
                                                   {"\\tools", "added", "", "new file"}}),
                                options);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, PatchErrorKind::RecordFailed);
    fs::remove(patchPath());
    EXPECT_EQ(snapshot(root()), before);
    EXPECT_TRUE(leftovers().empty());
}

// The window drops an apply when it is torn down half way: the staged files must go.
TEST_F(PatchApplyTest, AbandonedApplyLeavesNoTrace)
{
    const std::string bytes = patchBytes("1.3", {{"Tarnwell", "Tarnwell", "", "new program"},
                                                 {"\\help", "web.htm", "", std::string(200000, 'h')}});
    writeFile(patchPath(), bytes);
    const auto before = snapshot(root());
    auto file = PatchFile::open(patchPath());
    ASSERT_TRUE(file);
    auto header = file->readHeader();
    ASSERT_TRUE(header);
    {
        ApplyOptions options;
        // With 4096-byte chunks the 200000-byte help entry needs 49 chunks, so ten steps are
        // expected to stop part way through staging, as the leftover check confirms.
        options.chunkBytes = 4096;
        PatchApply apply(*file, *header, root(), options);
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(apply.step(), PatchApply::State::Running);
        EXPECT_FALSE(leftovers().empty()); // staging is under way
    }
    EXPECT_EQ(snapshot(root()), before);
    EXPECT_TRUE(leftovers().empty());
}

class PatchSignatureTest : public ::testing::Test {
  protected:
    fs::path patch() const { return dir_.path() / "Tarnwell.upd"; }
    // The signature sits beside the patch under the patch's name plus ".sig", as the first
    // signature test checks.
    fs::path sig() const { return signaturePathFor(patch()); }
    ScratchDir dir_;
};

TEST_F(PatchSignatureTest, AcceptsThePatchSignedWithTheTestKey)
{
    const std::string bytes = patchBytes("1.3", {{"\\tools", "x.txt", "", "ok"}});
    writeFile(patch(), bytes);
    writeFile(sig(), sign(bytes, testSecretKey()));
    EXPECT_EQ(sig().filename(), "Tarnwell.upd.sig");
    const Status status = verifyFileSignature(patch(), sig(), testPublicKeyHex());
    EXPECT_TRUE(status.ok()) << status.error().message;
}

TEST_F(PatchSignatureTest, RefusesMissingWrongAndForeignSignatures)
{
    const std::string bytes = patchBytes("1.3", {{"\\tools", "x.txt", "", "ok"}});
    const std::string good = sign(bytes, testSecretKey());
    std::string tampered = bytes;
    // Flipping the lowest bit of the last byte changes the patch after it was signed.
    tampered.back() ^= 1;
    const auto [otherSecret, otherPublicHex] = otherKeyPair();
    struct Case {
        const char *name;
        std::string patch;
        std::optional<std::string> signature;
        std::string publicKeyHex;
        const char *text;
    };
    // The signature length must be exactly 64 bytes: 0, 63 and 65 are each refused and named by
    // their size, and every case reports BadSignature.
    const Case cases[] = {
        {"no signature file", bytes, std::nullopt, testPublicKeyHex(), "no signature"},
        {"empty signature", bytes, std::string(), testPublicKeyHex(), "0 bytes"},
        {"short signature", bytes, good.substr(0, 63), testPublicKeyHex(), "63 bytes"},
        {"long signature", bytes, good + "x", testPublicKeyHex(), "65 bytes"},
        {"patch changed after signing", tampered, good, testPublicKeyHex(), "does not match"},
        {"signed with another key", bytes, sign(bytes, otherSecret), testPublicKeyHex(), "does not match"},
        {"checked against another key", bytes, good, otherPublicHex, "does not match"},
        {"public key not hex", bytes, good, std::string(64, 'z'), "public key"},
        {"public key too short", bytes, good, testPublicKeyHex().substr(2), "public key"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(patch(), c.patch);
        // The old signature is removed on each pass, so the first case truly has none and every
        // other case writes a fresh one.
        fs::remove(sig());
        if (c.signature)
            writeFile(sig(), *c.signature);
        const Status status = verifyFileSignature(patch(), sig(), c.publicKeyHex);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().kind, PatchErrorKind::BadSignature);
        EXPECT_NE(status.error().message.find(c.text), std::string::npos) << status.error().message;
    }
}

TEST_F(PatchSignatureTest, MissingPatchIsUnreadable)
{
    // Neither file exists here, and the missing patch is reported as Unreadable rather than as a
    // bad signature.
    const Status status = verifyFileSignature(patch(), sig(), testPublicKeyHex());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, PatchErrorKind::Unreadable);
}

} // namespace
} // namespace tarnwell::patch

// The order of versions, and the recovery's own cases that the kill test does not reach: a
// damaged journal, a running apply, leftovers no journal names, a lone signature.
#include "patch/patch_apply.h"
#include "patch/patch_journal.h"
#include "patch/patch_signature.h"
#include "patch/patch_version.h"

#include "patch_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace tarnwell::patch {
namespace {

using namespace testing;

// Each row reads as "version is order than than". Components compare as numbers, not as text:
// "1.10" is newer than "1.9" because 10 > 9. Missing components count as zero, so "1" equals
// "1.0.0". Leading zeros drop, so "01.0" equals "1.0". The 20-digit rows show that components
// beyond the range of a 64-bit integer still order correctly. A space, an empty component, a
// comma, a sign, a carriage return or an empty string makes the pair Unordered rather than Older.
TEST(VersionOrderTest, DottedNumbersCompareAsNumbers)
{
    struct Case {
        const char *version;
        const char *than;
        VersionOrder order;
    };
    const Case cases[] = {
        {"1.1", "1.0", VersionOrder::Newer},
        {"0.9", "1.0", VersionOrder::Older},
        {"1.10", "1.9", VersionOrder::Newer},
        {"1.9", "1.10", VersionOrder::Older},
        {"1.0", "1.00", VersionOrder::Same},
        {"1", "1.0.0", VersionOrder::Same},
        {"01.0", "1.0", VersionOrder::Same},
        {"1.0.1", "1.0", VersionOrder::Newer},
        {"2", "1.99.99", VersionOrder::Newer},
        {"99999999999999999999.1", "99999999999999999999", VersionOrder::Newer},
        {"100000000000000000000", "99999999999999999999", VersionOrder::Newer},
        {"1.1 beta", "1.0", VersionOrder::Unordered},
        {" 1.1", "1.0", VersionOrder::Unordered},
        {"1..1", "1.0", VersionOrder::Unordered},
        {"1.", "1.0", VersionOrder::Unordered},
        {".1", "1.0", VersionOrder::Unordered},
        {"", "1.0", VersionOrder::Unordered},
        {"1.1", "", VersionOrder::Unordered},
        {"1,1", "1.0", VersionOrder::Unordered},
        {"-1", "1.0", VersionOrder::Unordered},
        {"1.1\r", "1.0", VersionOrder::Unordered},
    };
    // The streamed pair names the failing row, since every row runs inside this one test.
    for (const Case &c : cases)
        EXPECT_EQ(compareVersions(c.version, c.than), c.order) << c.version << " against " << c.than;
}

// Each test gets a fresh install under dir, with a tools folder, a help folder and a "Tarnwell"
// file holding "old program". Tests read that file back to tell whether recovery changed the
// target.
class RecoveryTest : public ::testing::Test {
  public:
    void SetUp() override
    {
        fs::create_directories(root() / "tools");
        fs::create_directories(root() / "help");
        writeFile(root() / "Tarnwell", "old program");
    }
    const fs::path &root() const { return dir.path(); }
    // The journal and the patch both sit in the tools folder, and every recover() call is pointed
    // at these same paths.
    fs::path journal() const { return journalPathIn(root() / "tools"); }
    fs::path patch() const { return root() / "tools" / "Tarnwell.upd"; }

    // Runs recovery on this install. A zero lock wait makes a held journal lock give Busy at once
    // instead of blocking the test. When a vector is given, the version callback appends each
    // version recovery reports to it, and the callback always returns true. Tests pass a vector
    // when they need to check that no version was recorded.
    Recovery recover(std::vector<std::string> *recorded = nullptr)
    {
        RecoveryOptions o;
        o.journalFile = journal();
        o.installDir = root();
        o.patchFile = patch();
        o.lockWait = std::chrono::milliseconds(0);
        o.recordVersion = [recorded](const std::string &v) {
            if (recorded)
                recorded->push_back(v);
            return true;
        };
        return recoverInterruptedApply(o);
    }

    ScratchDir dir;
};

// A patch with its own signature beside it, and no journal, is no leftover. Recovery reports
// Nothing, removes nothing, and a snapshot of the whole install is unchanged.
TEST_F(RecoveryTest, NothingToDoTouchesNothing)
{
    writeFile(patch(), "a patch");
    writeFile(signaturePathFor(patch()), "its signature");
    const auto before = snapshot(root());
    const Recovery r = recover();
    EXPECT_EQ(r.kind, Recovery::Kind::Nothing);
    EXPECT_EQ(r.leftoversRemoved, 0u);
    EXPECT_EQ(snapshot(root()), before);
}

TEST_F(RecoveryTest, LeftoversWithoutAJournalAndALoneSignatureGo)
{
    // What applies before journals existed left behind, in the folders a patch can write.
    writeFile(root() / ".tarnwell-0123abcd.new", "staged");
    writeFile(root() / "help" / ".tarnwell-89abcdef.old", "backup");
    // No patch is written in this test, so this signature has no patch beside it and counts as a
    // leftover.
    writeFile(signaturePathFor(patch()), "a signature without its patch");
    // Not the applier's names: left alone.
    writeFile(root() / ".tarnwell-0123abcd.txt", "kept");
    writeFile(root() / "help" / ".tarnwell-0123abc.new", "kept");
    writeFile(root() / "help" / "x.tarnwell-0123abcd.new", "kept");
    // The same applier name one folder further down is kept, because only the folders a patch
    // writes are swept.
    fs::create_directories(root() / "help" / "deeper");
    writeFile(root() / "help" / "deeper" / ".tarnwell-0123abcd.new", "not a place a patch writes");

    const Recovery r = recover();
    // Sweeping leftovers is not a repair, so the kind stays Nothing.
    EXPECT_EQ(r.kind, Recovery::Kind::Nothing);
    // The three removed files are the staged .new, the .old in help and the lone signature. The
    // kept files differ from them by suffix, by a seven-character middle part, by a prefix before
    // the dot, or by depth.
    EXPECT_EQ(r.leftoversRemoved, 3u);
    EXPECT_FALSE(fs::exists(root() / ".tarnwell-0123abcd.new"));
    EXPECT_FALSE(fs::exists(root() / "help" / ".tarnwell-89abcdef.old"));
    EXPECT_FALSE(fs::exists(signaturePathFor(patch())));
    EXPECT_TRUE(fs::exists(root() / ".tarnwell-0123abcd.txt"));
    EXPECT_TRUE(fs::exists(root() / "help" / ".tarnwell-0123abc.new"));
    EXPECT_TRUE(fs::exists(root() / "help" / "x.tarnwell-0123abcd.new"));
    EXPECT_TRUE(fs::exists(root() / "help" / "deeper" / ".tarnwell-0123abcd.new"));
}

// A journal that can't be read would stop every later update: it is set aside, kept for the
// user under a name of its own, and so are the files it may name (nothing is swept while it is
// there).
TEST_F(RecoveryTest, JournalThatCannotBeReadIsSetAside)
{
    // The link case points the journal path here, so after the loop the test can check that the
    // file the link leads to was left unchanged.
    const fs::path elsewhere = dir.path() / "tools" / "elsewhere";
    fs::create_directories(elsewhere);
    struct Case {
        const char *name;
        std::function<void()> plant;
        const char *text;
    };
    // Three journals recovery can't use: one that stops before its end line, one made of bytes
    // that are not journal text, and a symlink to a well-formed journal elsewhere.
    const Case cases[] = {
        {"cut short",
         [&] { writeFile(journal(), "tarnwell-apply-journal 1\nmode commit\nversion 312e31\n"); },
         "is damaged"},
        {"not a journal",
         [&] {
             writeFile(journal(), std::string("\x7f"
                                              "ELF\0\0",
                                              6));
         },
         "is damaged"},
        {"a link",
         [&] {
             writeFile(elsewhere / "journal",
                       "tarnwell-apply-journal 1\nmode stage\nversion -\npatch -\nend\n");
             fs::create_symlink(elsewhere / "journal", journal());
         },
         "is a link"},
    };
    // Kept journals are never removed inside the loop, so each round needs a new name. Round 1
    // gives ".damaged", round 2 ".damaged-2" and round 3 ".damaged-3".
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        // Planted fresh each round. Both must survive, since the set-aside journal may name them
        // and the .old may be the only copy of a file.
        writeFile(root() / ".tarnwell-0123abcd.new", "staged");
        writeFile(root() / "help" / ".tarnwell-89abcdef.old", "the only copy of an old file");
        const fs::path keptAs =
            journal().string() + (++n == 1 ? ".damaged" : ".damaged-" + std::to_string(n));
        // A link's content is not read here, so for the link case planted stays empty and the
        // content check below is skipped.
        const std::string planted = fs::is_symlink(journal()) ? std::string() : readFile(journal());

        const Recovery r = recover();
        EXPECT_EQ(r.kind, Recovery::Kind::SetAside);
        EXPECT_EQ(r.keptAs, keptAs);
        EXPECT_NE(r.message.find(c.text), std::string::npos) << r.message;
        EXPECT_NE(r.message.find(keptAs.string()), std::string::npos) << r.message;
        // symlink_status looks at the path itself, so a link left at the journal path would still
        // count as existing even if its target were gone.
        EXPECT_FALSE(fs::exists(fs::symlink_status(journal())));
        ASSERT_TRUE(fs::exists(fs::symlink_status(keptAs)));
        if (!planted.empty()) {
            EXPECT_EQ(readFile(keptAs), planted);
        }
        EXPECT_TRUE(fs::exists(root() / ".tarnwell-0123abcd.new"));
        EXPECT_TRUE(fs::exists(root() / "help" / ".tarnwell-89abcdef.old"));

        // The next start has nothing to repair and still keeps what the set-aside journal names.
        const Recovery next = recover();
        EXPECT_EQ(next.kind, Recovery::Kind::Nothing);
        EXPECT_TRUE(fs::exists(root() / "help" / ".tarnwell-89abcdef.old"));
    }
    // What the link led to is not touched either.
    EXPECT_EQ(readFile(elsewhere / "journal"),
              "tarnwell-apply-journal 1\nmode stage\nversion -\npatch -\nend\n");
}

// A journal planted in the tools folder names files outside the installation (or reaches them
// through a link or ".."): recovery checks its paths as it checks a patch's, touches nothing and
// sets it aside.
TEST_F(RecoveryTest, JournalNamingFilesOutsideTheInstallationIsSetAside)
{
    // A sibling of the scratch folder, named after it, so it lies outside root(). The "linked"
    // entry in root() is a folder link to it.
    const fs::path outside = dir.path().parent_path() / ("outside-" + dir.path().filename().string());
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, root() / "linked");
    const fs::path victim = outside / "victim";
    struct Case {
        const char *name;
        // Each journal is built from the victim's inode, and the loop fills in the victim's
        // device. The entries therefore match the victim's real identity, and only the path checks
        // are left to refuse them.
        std::function<Journal(ino_t inode)> journal;
        const char *text;
    };
    // A staged name inside the install, used for the case where only the backup points outside.
    const fs::path staged = root() / ".tarnwell-00000001.new";
    const Case cases[] = {
        {"its staged file outside",
         [&](ino_t) {
             return Journal{JournalMode::Stage, "1.1", {}, {{root() / "Tarnwell", victim, {}, 0, 0, {}}}};
         },
         "victim"},
        {"a file it added outside",
         [&](ino_t inode) {
             return Journal{JournalMode::RollBack,
                            "1.1",
                            {},
                            {{victim, outside / ".tarnwell-00000001.new", {}, 0, inode, {}}}};
         },
         "not a file of the installation"},
        {"its backup outside",
         [&](ino_t) {
             return Journal{
                 JournalMode::RollBack, "1.1", {}, {{root() / "Tarnwell", staged, victim, 0, 0, {}}}};
         },
         "victim"},
        {"its patch outside",
         [&](ino_t) {
             return Journal{JournalMode::Commit, "1.1", victim, {}};
         },
         "as its patch"},
        {"through a linked folder",
         [&](ino_t inode) {
             return Journal{JournalMode::RollBack,
                            "1.1",
                            {},
                            {{root() / "linked" / "victim",
                              root() / "linked" / ".tarnwell-00000001.new",
                              {},
                              0,
                              inode,
                              {}}}};
         },
         "is a link to"},
        {"through \"..\"",
         [&](ino_t inode) {
             // Starts under root(), goes up two levels from help and back down into outside. The
             // expected message shows the entry is judged by where the path resolves, not by how
             // it begins.
             const fs::path up = root() / "help" / ".." / ".." / outside.filename();
             return Journal{JournalMode::RollBack,
                            "1.1",
                            {},
                            {{up / "victim", up / ".tarnwell-00000001.new", {}, 0, inode, {}}}};
         },
         "not a file of the installation"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(victim, "precious");
        writeFile(signaturePathFor(victim), "precious too");
        struct stat st {};
        ASSERT_EQ(::stat(victim.c_str(), &st), 0);
        Journal j = c.journal(st.st_ino);
        for (JournalEntry &e : j.entries)
            e.device = st.st_dev;
        ASSERT_TRUE(writeJournal(journal(), j).ok());
        // Only help is snapshotted, because the tools folder under root() gains the kept journal
        // each round.
        const auto before = snapshot(root() / "help");

        std::vector<std::string> recorded;
        const Recovery r = recover(&recorded);
        EXPECT_EQ(r.kind, Recovery::Kind::SetAside);
        EXPECT_NE(r.message.find(c.text), std::string::npos) << r.message;
        EXPECT_EQ(readFile(victim), "precious");
        EXPECT_EQ(readFile(signaturePathFor(victim)), "precious too");
        EXPECT_EQ(readFile(root() / "Tarnwell"), "old program");
        EXPECT_EQ(snapshot(root() / "help"), before);
        // Setting a journal aside records no version.
        EXPECT_TRUE(recorded.empty());
        EXPECT_FALSE(fs::exists(journal()));
        EXPECT_TRUE(fs::exists(r.keptAs));
        // Removed so that each case starts with no earlier kept journal.
        fs::remove(r.keptAs);
    }
    // outside is not under root(), so the test removes it itself.
    fs::remove_all(outside);
}

TEST_F(RecoveryTest, RunningApplyIsLeftAlone)
{
    // Holds the journal's lock as a running apply does. With a zero lock wait, recovery returns
    // Busy at once and leaves the staged file, which belongs to that apply.
    JournalLock running;
    ASSERT_TRUE(running.take(journal(), std::chrono::milliseconds(0)));
    writeFile(root() / ".tarnwell-0123abcd.new", "being staged right now");
    const Recovery r = recover();
    EXPECT_EQ(r.kind, Recovery::Kind::Busy);
    EXPECT_TRUE(fs::exists(root() / ".tarnwell-0123abcd.new"));

    // Nor can a second apply start while one runs.
    writeFile(patch(), patchBytes("1.1", {{"Tarnwell", "Tarnwell", "", "new program"}}));
    // With the lock still held, an apply using the same journal fails, and Tarnwell keeps its old
    // content.
    auto file = PatchFile::open(patch());
    ASSERT_TRUE(file);
    ApplyOptions o;
    o.journalFile = journal();
    const Status status = applyPatch(*file, *file->readHeader(), root(), o);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(readFile(root() / "Tarnwell"), "old program");
}

// A journal that says Commit, but whose staged file is gone and whose target is not the staged
// file (changed by hand since): finishing is impossible, so the apply is undone.
TEST_F(RecoveryTest, CommitThatCannotBeFinishedIsUndone)
{
    // Only the backup exists: the staged .new the entry names is never written, and the target is
    // overwritten below. Recovery restores the backup into the target, removes both the backup and
    // the journal, and records no version.
    writeFile(root() / ".tarnwell-00000001.old", "old program");
    Journal j;
    j.mode = JournalMode::Commit;
    j.version = "1.1";
    j.patch = patch();
    j.entries.push_back({root() / "Tarnwell",
                         root() / ".tarnwell-00000002.new",
                         root() / ".tarnwell-00000001.old",
                         1,
                         999999,
                         {}});
    writeFile(root() / "Tarnwell", "edited by hand");
    ASSERT_TRUE(writeJournal(journal(), j).ok());
    std::vector<std::string> recorded;
    const Recovery r = recover(&recorded);
    EXPECT_EQ(r.kind, Recovery::Kind::RolledBack);
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(readFile(root() / "Tarnwell"), "old program");
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_FALSE(fs::exists(root() / ".tarnwell-00000001.old"));
}

// Round trip through writeJournal and readJournal. The version holds a non-ASCII byte and a line
// feed, and in the line-based text seen above a raw line feed would end the line. The patch path
// holds a tab and a line feed, and the target holds a non-ASCII byte. All of them must read back
// unchanged.
TEST_F(RecoveryTest, JournalKeepsAnyBytes)
{
    Journal j;
    j.mode = JournalMode::RollBack;
    j.version = std::string("2.0 b\xE8ta \n end", 14);
    j.patch = root() / "tools" / "p a\tt\nch";
    j.entries.push_back({root() / "f\xE9 x", root() / ".tarnwell-00000002.new", {}, 7, 8, {}});
    ASSERT_TRUE(writeJournal(journal(), j).ok());
    auto read = readJournal(journal());
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->mode, JournalMode::RollBack);
    EXPECT_EQ(read->version, j.version);
    EXPECT_EQ(read->patch, j.patch);
    ASSERT_EQ(read->entries.size(), 1u);
    EXPECT_EQ(read->entries[0].target, j.entries[0].target);
    // An empty backup reads back empty, and the inode keeps its number.
    EXPECT_TRUE(read->entries[0].backup.empty());
    EXPECT_EQ(read->entries[0].inode, ino_t(8));
}

} // namespace
} // namespace tarnwell::patch

// Vururevirever as scripts run it: exit status, messages, what is left on disk, failures of the
// disk itself (a full and a read-only file system, mounted in a private namespace), and a made
// torrent taken by the demo catalogue's upload form.

#include "demo_server_process.h"
#include "maker_fixtures.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace tarnwell::maker::testing {
namespace {

// Path of the maker program under test, fixed at build time through TARNWELL_MAKER_BINARY; every
// test runs it as a separate process.
const QString kMaker = QStringLiteral(TARNWELL_MAKER_BINARY);

// Each test gets a fresh temporary folder holding two subfolders: content for what is shared and
// out for the torrent. Keeping the output alone in out lets filesBelow show exactly what a run
// left behind.
class MakerProgram : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // A missing temporary folder stops the test here, before any path built from it is used.
        ASSERT_TRUE(dir_.isValid());
        content_ = dir_.filePath(u"content"_s);
        out_ = dir_.filePath(u"out"_s);
        QDir().mkpath(content_);
        QDir().mkpath(out_);
    }

    QTemporaryDir dir_;
    QString content_;
    QString out_;
};

TEST_F(MakerProgram, ScriptRunSavesTheTorrentAndPrintsItsIdentity)
{
    writeFile(content_ + u"/Album/01.flac"_s, patternBytes(70000, 1));
    writeFile(content_ + u"/Album/cover.jpg"_s, patternBytes(9000, 2));
    const QString torrent = out_ + u"/album.torrent"_s;
    // Two --tracker options, a 32K piece size, --private and --comment, so each of these shows up
    // in the torrent read back below.
    const ProgramRun run =
        runProgram(kMaker, {u"--output"_s, torrent, u"--tracker"_s, u"http://one.example/ann"_s,
                            u"--tracker"_s, u"udp://two.example:6969"_s, u"--piece-size"_s, u"32K"_s,
                            u"--private"_s, u"--comment"_s, u"For the catalogue"_s, content_ + u"/Album"_s});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, QString());

    const auto ti = readTorrent(torrent);
    EXPECT_EQ(ti->name(), "Album");
    EXPECT_EQ(filesOf(*ti),
              (std::map<std::string, std::int64_t>{{"Album/01.flac", 70000}, {"Album/cover.jpg", 9000}}));
    EXPECT_EQ(ti->piece_length(), 32 * 1024);
    // 70000 + 9000 = 79000 bytes of content laid end to end in 32768-byte pieces need 3 pieces,
    // the last one partly filled.
    EXPECT_EQ(ti->num_pieces(), 3);
    // content_ is the folder that holds Album, so the paths listed in the torrent resolve below
    // it; 0 means every piece hashed again here matches the torrent.
    EXPECT_EQ(mismatchedPieces(*ti, content_), 0);
    EXPECT_TRUE(ti->priv());
    EXPECT_EQ(ti->comment(), "For the catalogue");
    ASSERT_EQ(ti->trackers().size(), 2u);
    // Each --tracker is a tier of its own, tried in the order given.
    EXPECT_EQ(ti->trackers()[0].url, "http://one.example/ann");
    EXPECT_EQ(ti->trackers()[0].tier, 0);
    EXPECT_EQ(ti->trackers()[1].url, "udp://two.example:6969");
    EXPECT_EQ(ti->trackers()[1].tier, 1);

    const lt::sha1_hash v1 = ti->info_hashes().v1;
    // The 20-byte v1 hash as lowercase hex, which is the form the maker must print both as the
    // info-hash and inside the magnet link.
    const QString hash =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(v1.data()), 20).toHex());
    // Standard output must match exactly, three lines: the saved path, the info-hash, and a magnet
    // link whose tracker addresses are percent-encoded with lowercase escapes (':' as %3a, '/' as
    // %2f).
    EXPECT_EQ(run.out,
              u"Saved: "_s + torrent + u"\nInfo-hash: "_s + hash + u"\nMagnet: magnet:?xt=urn:btih:"_s +
                  hash +
                  u"&dn=Album&tr=http%3a%2f%2fone.example%2fann&tr=udp%3a%2f%2ftwo.example%3a6969\n"_s);
}

TEST_F(MakerProgram, EveryErrorHasAMessageAndAStatusAndLeavesNothing)
{
    writeFile(content_ + u"/file.bin"_s, patternBytes(1000, 3));
    QDir().mkpath(content_ + u"/empty"_s);
    const QString file = content_ + u"/file.bin"_s;
    const QString output = out_ + u"/x.torrent"_s;
    struct Case {
        const char *name;
        QStringList args;
        int status;
        QString messagePart;
    };
    // Each case gives the arguments, the exit status expected and a part of the message that must
    // appear; the first seven expect status 2, the last four status 1.
    const std::vector<Case> cases = {
        {"no output", {file}, 2, u"--output FILE is required"_s},
        {"no path", {u"--output"_s, output}, 2, u"Give the file or folder to share"_s},
        {"two paths", {u"--output"_s, output, file, file}, 2, u"Give exactly one file or folder"_s},
        {"unknown option", {u"--output"_s, output, u"--fast"_s, file}, 2, u"Unknown option --fast"_s},
        {"odd piece size",
         {u"--output"_s, output, u"--piece-size"_s, u"1000"_s, file},
         2,
         u"--piece-size 1000"_s},
        {"piece size not a number",
         {u"--output"_s, output, u"--piece-size"_s, u"big"_s, file},
         2,
         u"--piece-size big"_s},
        {"option without its value",
         {u"--output"_s, output, file, u"--tracker"_s},
         2,
         u"--tracker needs a value"_s},
        {"missing path", {u"--output"_s, output, content_ + u"/gone"_s}, 1, u"gone does not exist"_s},
        {"empty folder",
         {u"--output"_s, output, content_ + u"/empty"_s},
         1,
         u"holds no files with content"_s},
        {"invalid tracker",
         {u"--output"_s, output, u"--tracker"_s, u"not a url"_s, file},
         1,
         u"\"not a url\" is not a tracker address"_s},
        {"output folder missing", {u"--output"_s, out_ + u"/sub/x.torrent"_s, file}, 1, u"does not exist"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runProgram(kMaker, c.args);
        EXPECT_EQ(run.exitCode, c.status);
        // Every message starts with the program's name, so a script's log shows where it came
        // from.
        EXPECT_TRUE(run.err.startsWith(u"Vururevirever: "_s)) << run.err;
        EXPECT_TRUE(run.err.contains(c.messagePart)) << run.err;
        EXPECT_EQ(run.out, QString());
        // filesBelow lists only the files directly in out_, so this checks that no torrent or
        // leftover file was written there.
        EXPECT_EQ(filesBelow(out_), QStringList());
    }
}

TEST_F(MakerProgram, AnExistingTorrentIsKeptUnlessForced)
{
    writeFile(content_ + u"/Album/01.flac"_s, patternBytes(70000, 1));
    const QString torrent = out_ + u"/album.torrent"_s;
    const QByteArray uploaded = "the torrent already uploaded";
    writeFile(torrent, uploaded);
    const QStringList args = {u"--output"_s, torrent, content_ + u"/Album"_s};

    // Without --force an existing output is refused with exit status 1, and the file's bytes must
    // be unchanged.
    const ProgramRun refused = runProgram(kMaker, args);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, u"Vururevirever: "_s + torrent +
                               u" already exists; nothing was replaced (--force replaces it)\n"_s);
    EXPECT_EQ(refused.out, QString());
    QFile kept(torrent);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), uploaded);
    kept.close();

    // --force put in front of the same arguments replaces the file; afterwards out_ holds just
    // that torrent and nothing written on the way.
    const ProgramRun forced = runProgram(kMaker, QStringList{u"--force"_s} + args);
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_TRUE(forced.out.startsWith(u"Saved: "_s + torrent + u"\n"_s)) << forced.out;
    EXPECT_EQ(readTorrent(torrent)->name(), "Album");
    EXPECT_EQ(filesBelow(out_), QStringList{u"album.torrent"_s});
}

TEST_F(MakerProgram, WhatIsLeftOutIsListedAndNamesThatAreNotUtf8FailTheRun)
{
    const QString album = content_ + u"/Album"_s;
    writeFile(album + u"/01.flac"_s, patternBytes(70000, 1));
    // A named pipe among the content; the run must skip it and report it rather than read from it.
    ASSERT_EQ(::mkfifo((album + u"/control"_s).toLocal8Bit().constData(), 0600), 0);
    // A symbolic link pointing outside the shared folder, which must also be skipped and reported.
    ASSERT_EQ(::symlink("/etc/hostname", (album + u"/host"_s).toLocal8Bit().constData()), 0);
    const QString torrent = out_ + u"/album.torrent"_s;

    const ProgramRun listed = runProgram(kMaker, {u"--output"_s, torrent, album});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // Skipped entries come at the end of standard output, named relative to the shared folder's
    // parent and given with the reason each was skipped.
    EXPECT_TRUE(listed.out.endsWith(u"\nLeft out: Album/control (a named pipe)\n"
                                    "Left out: Album/host (a link to outside the shared folder)\n"_s))
        << listed.out;
    EXPECT_EQ(filesOf(*readTorrent(torrent)),
              (std::map<std::string, std::int64_t>{{"Album/01.flac", 70000}}));
    // Removed so the next run is not refused because its output already exists.
    QFile::remove(torrent);

    // The name is built as raw bytes: the folder encoded by QFile::encodeName, then byte 0xE9,
    // which standing alone is not valid UTF-8. POSIX calls write it so those bytes reach the file
    // system unchanged; O_EXCL makes the open fail rather than reuse an existing file.
    const std::string latin1 = QFile::encodeName(album).toStdString() + "/Caf\xe9 Nights.flac";
    const int fd = ::open(latin1.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "music", 5), 5);
    ::close(fd);
    const ProgramRun refused = runProgram(kMaker, {u"--output"_s, torrent, album});
    EXPECT_EQ(refused.exitCode, 1);
    // The bad byte is shown escaped as \xE9, and the run fails without saving anything.
    EXPECT_EQ(refused.err, u"Vururevirever: A torrent names its files in UTF-8, and this name is not: "
                           "Album/Caf\\xE9 Nights.flac. Rename it and try again; nothing was saved\n"_s);
    EXPECT_EQ(refused.out, QString());
    EXPECT_EQ(filesBelow(out_), QStringList());
}

// Runs the maker with its output folder on a small file system of its own, mounted in a private
// user and mount namespace (no privileges needed), and lists that folder before it goes away.
ProgramRun runOnOwnFileSystem(const QString &mountOptions, const QString &source)
{
    // Positional parameters: $1 mount options, $2 mount point, $3 the maker, $4 the source. Status
    // 99 marks a failed mount, so a setup failure is not taken for the maker's own. The maker's
    // status is kept, and the folder's listing is printed after whatever the maker printed.
    const QString script = u"mount -t tmpfs -o \"$1\" tmpfs \"$2\" || exit 99\n"
                           "\"$3\" --output \"$2/x.torrent\" --piece-size 16K \"$4\"\n"
                           "status=$?\n"
                           "echo \"left:$(ls -A \"$2\")\"\n"
                           "exit $status\n"_s;
    // The tmpfs is mounted over this folder only inside the private namespace, so it disappears
    // when the shell ends; that is why the script lists it itself.
    QTemporaryDir mountPoint;
    // The "sh" after the script becomes $0, so the four values that follow fill $1 to $4.
    return runProgram(u"unshare"_s, {u"--user"_s, u"--map-root-user"_s, u"--mount"_s, u"sh"_s, u"-c"_s,
                                     script, u"sh"_s, mountOptions, mountPoint.path(), kMaker, source});
}

TEST_F(MakerProgram, FullDiskAndReadOnlyFolderAreReportedAndLeaveNothing)
{
    // Probes once whether an unprivileged user and mount namespace can be created at all, before
    // relying on one.
    if (runProgram(u"unshare"_s, {u"--user"_s, u"--map-root-user"_s, u"--mount"_s, u"true"_s}).exitCode != 0)
        GTEST_SKIP()
            << "this system does not allow private mount namespaces, where the test mounts its file systems";
    // 64 MiB in 16 KiB pieces: 4096 hashes, a torrent of about 80 KiB.
    const QString source = content_ + u"/large.bin"_s;
    // A sparse source is used, so its 64 MiB take no disk space and read as zeros.
    writeSparseFile(source, 64 * 1024 * 1024);
    struct Case {
        const char *name;
        QString mountOptions;
        QString messagePart;
    };
    // A 64 KiB tmpfs is too small for the roughly 80 KiB torrent, so writing it runs out of space
    // partway; a read-only mount refuses the write outright.
    const Case cases[] = {
        {"full disk", u"size=64k"_s, u"No space left on device"_s},
        {"read-only folder", u"ro"_s, u"Read-only file system"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runOnOwnFileSystem(c.mountOptions, source);
        // Status 99 comes from the script, not the maker: the file system could not be mounted.
        ASSERT_NE(run.exitCode, 99) << run.err;
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.startsWith(u"Vururevirever: Cannot save"_s)) << run.err;
        EXPECT_TRUE(run.err.contains(c.messagePart)) << run.err;
        // Only the script's line is on standard output: the maker printed nothing, and ls -A found
        // nothing in the mounted folder, not even a partly written file.
        EXPECT_EQ(run.out, u"left:\n"_s);
    }
}

TEST_F(MakerProgram, UnreadableContentIsNamed)
{
    // Root reads whatever the mode says, so as root the maker runs as nobody.
    QStringList prefix;
    // As root, setpriv runs the maker with user and group 65534 and no extra groups. The test
    // folder becomes traversable by others, and out_ writable by them, so that user can reach the
    // content and write its output.
    if (::geteuid() == 0) {
        prefix = {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, kMaker};
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther);
        QFile::setPermissions(out_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ReadOther | QFileDevice::WriteOther |
                                        QFileDevice::ExeOther);
    }
    writeFile(content_ + u"/a/ok.bin"_s, "fine");
    writeFile(content_ + u"/a/locked.bin"_s, "locked");
    // Owner write only: the file cannot be read.
    QFile::setPermissions(content_ + u"/a/locked.bin"_s, QFileDevice::WriteOwner);
    writeFile(content_ + u"/b/ok.bin"_s, "fine");
    writeFile(content_ + u"/b/closed/inside.bin"_s, "hidden");
    // Owner write only on a folder: it cannot be listed or entered, so inside.bin cannot be
    // reached.
    QFile::setPermissions(content_ + u"/b/closed"_s, QFileDevice::WriteOwner);
    struct Case {
        const char *name;
        QString source;
        QString messagePart;
    };
    const Case cases[] = {
        {"a file", content_ + u"/a"_s, u"locked.bin: Permission denied"_s},
        {"a folder inside", content_ + u"/b"_s, u"closed: Permission denied"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList args = {u"--output"_s, out_ + u"/x.torrent"_s, c.source};
        // prefix ends with kMaker, so setpriv runs the maker with the same arguments as the direct
        // call.
        const ProgramRun run =
            prefix.isEmpty() ? runProgram(kMaker, args) : runProgram(u"setpriv"_s, prefix + args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.startsWith(u"Vururevirever: Cannot read"_s)) << run.err;
        EXPECT_TRUE(run.err.contains(c.messagePart)) << run.err;
        // A failed read leaves no output file.
        EXPECT_EQ(filesBelow(out_), QStringList());
    }
}

// The round trip the maker is for: make a torrent, upload it, find it first in the catalogue.
TEST_F(MakerProgram, UploadFormTakesAMadeTorrentAndListsItFirst)
{
    writeFile(content_ + u"/Holiday Pictures/day1.png"_s, patternBytes(300000, 5));
    writeFile(content_ + u"/Holiday Pictures/day2.png"_s, patternBytes(123456, 6));
    const QString torrent = out_ + u"/holiday.torrent"_s;
    const ProgramRun run =
        runProgram(kMaker, {u"--output"_s, torrent, u"--tracker"_s, u"http://127.0.0.1:1/announce"_s,
                            content_ + u"/Holiday Pictures"_s});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    QFile f(torrent);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::string bytes = f.readAll().toStdString();

    tarnwell::testing::DemoServerProcess server;
    httplib::Client browser("127.0.0.1", server.port());
    // The form's fields: the torrent's bytes as a file upload, an empty title, a category and a
    // description.
    const httplib::MultipartFormDataItems form = {
        {"torrent", bytes, "holiday.torrent", "application/x-bittorrent"},
        {"title", "", "", ""},
        {"category", "6", "", ""},
        {"description", "Made with the maker", "", ""}};
    const auto posted = browser.Post("/tarnfold/upload.php?ids=maker01", form);
    ASSERT_TRUE(posted);
    ASSERT_EQ(posted->status, 200) << posted->body;

    // Header lines, then records of fields that each end at code 1.
    const std::string list = server.get("/tarnfold/list.php?id=maker01&client=Tarnwell").body;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits the reply into lines at each '\r', which is left out of the lines; any text after the
    // last '\r' is not kept.
    for (std::size_t end; (end = list.find('\r', start)) != std::string::npos; start = end + 1)
        lines.push_back(list.substr(start, end - start));
    // The first record is on the fifth line, index 4, after four header lines.
    ASSERT_GE(lines.size(), 5u) << list;
    std::vector<std::string> first;
    start = 0;
    // Splits the record into fields, each ending at byte 1; text after the last byte 1 is dropped,
    // so a record has exactly 9 fields.
    for (std::size_t end; (end = lines[4].find('\x01', start)) != std::string::npos; start = end + 1)
        first.push_back(lines[4].substr(start, end - start));
    ASSERT_EQ(first.size(), 9u) << lines[4];
    // With the title left empty, the listed name is the torrent's own name with the uploader's
    // address in brackets and .torrent added.
    EXPECT_EQ(first[1], "Holiday Pictures[127.0.0.1].torrent");
    EXPECT_EQ(first[2], "Made with the maker");
    EXPECT_EQ(first[3], "6");
    // The fourth field is the total size: 300000 + 123456 = 423456 bytes.
    EXPECT_EQ(first[4], std::to_string(300000 + 123456));
    // Field 0 is the record's id; downloading by it must give back exactly the bytes that were
    // uploaded.
    EXPECT_EQ(server.get("/modules/Bittorrent/download.php?id=" + first[0]).body, bytes);
}

} // namespace
} // namespace tarnwell::maker::testing

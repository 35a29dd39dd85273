// The maker without its window: torrents made from real files and read back independently, the
// links it must not follow, every refused input, content that changes under it, and cancel.

#include "maker/torrent_maker.h"
#include "maker_fixtures.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace tarnwell::maker::testing {
namespace {

// Each test gets its own temporary folder, with content for the shared files and out for the
// torrents. Both start empty, so filesBelow(out_) being empty proves nothing was saved.
class MakerCore : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        content_ = dir_.filePath(u"content"_s);
        out_ = dir_.filePath(u"out"_s);
        QDir().mkpath(content_);
        QDir().mkpath(out_);
    }

    // Options with only the source and output set, the output placed under out_ and named
    // made.torrent unless another name is given; tests set every other field themselves.
    MakerOptions optionsFor(const QString &source, const QString &outputName = u"made.torrent"_s) const
    {
        MakerOptions o;
        o.sourcePath = source;
        o.outputPath = out_ + u'/' + outputName;
        return o;
    }

    QTemporaryDir dir_;
    QString content_; // what is shared lives below here
    QString out_;     // where torrents are saved
};

struct ShapeCase {
    const char *name;
    std::map<std::string, std::int64_t> files; // below the shared folder; one entry "" = a single file
    // 0 leaves the piece size to the maker, and the test then skips its piece-length check.
    int pieceSize;
    TorrentFormat format;
    // Each inner list is one tier of tracker URLs, in the order written.
    QList<QStringList> tiers;
    bool isPrivate;
};

// transmission-show's view of a torrent, the lines that must be there.
void expectTransmissionShows(const QString &torrent, const lt::torrent_info &ti, const ShapeCase &c)
{
    // TARNWELL_TRANSMISSION_SHOW is the program's path, given at build time. A nonzero exit fails
    // here and prints the program's error output.
    const ProgramRun show = runProgram(QStringLiteral(TARNWELL_TRANSMISSION_SHOW), {torrent});
    ASSERT_EQ(show.exitCode, 0) << show.err;
    EXPECT_TRUE(show.out.contains(u"  Name: %1\n"_s.arg(QString::fromStdString(ti.name())))) << show.out;
    EXPECT_TRUE(show.out.contains(u"  Piece Count: %1\n"_s.arg(ti.num_pieces()))) << show.out;
    EXPECT_TRUE(
        show.out.contains(c.isPrivate ? u"Privacy: Private torrent"_s : u"Privacy: Public torrent"_s));
    // transmission-show numbers tiers from 1, and a tier's URLs must sit on consecutive lines in
    // the order the maker wrote them.
    for (int tier = 0; tier < c.tiers.size(); ++tier) {
        QString block = u"  Tier #%1\n"_s.arg(tier + 1);
        for (const QString &url : c.tiers.at(tier))
            block += u"  %1\n"_s.arg(url);
        EXPECT_TRUE(show.out.contains(block)) << block << "\n" << show.out;
    }
    // Each file's full path must appear, followed by its size in brackets; only the opening
    // bracket is matched, so the size format is not tied down.
    for (const auto &[path, size] : filesOf(ti))
        EXPECT_TRUE(show.out.contains(u"  %1 ("_s.arg(QString::fromStdString(path)))) << path << "\n"
                                                                                      << show.out;
}

TEST_F(MakerCore, MadeTorrentsReadBackWithTheirContentLayoutAndEveryPieceHash)
{
    // Two tiers: the first holds an HTTP and a UDP tracker, the second an HTTPS URL whose query
    // string must come through unchanged.
    const QList<QStringList> twoTiers = {
        {u"http://tracker.example/announce"_s, u"udp://backup.example:6969"_s},
        {u"https://second.example/a?passkey=1"_s}};
    const std::vector<ShapeCase> cases = {
        {"single file, automatic piece size", {{"", 3 * 1024 * 1024 + 123}}, 0, TorrentFormat::V1, {}, false},
        {"single file shorter than one piece", {{"", 1000}}, 32 * 1024, TorrentFormat::V1, twoTiers, true},
        {"single file, exact pieces", {{"", 8 * 16 * 1024}}, 16 * 1024, TorrentFormat::V1, twoTiers, false},
        {"folder, pieces across file ends",
         {{"a.bin", 10000}, {"sub/b.bin", 70000}, {"sub/deeper/c.txt", 5}, {"z-empty", 0}, {"zz.bin", 40000}},
         16 * 1024,
         TorrentFormat::V1,
         twoTiers,
         true},
        {"hybrid single file", {{"", 100000}}, 16 * 1024, TorrentFormat::Hybrid, twoTiers, false},
        {"hybrid folder",
         {{"one.bin", 20000}, {"two/two.bin", 50000}},
         16 * 1024,
         TorrentFormat::Hybrid,
         {},
         false},
    };
    // Each file gets its own seed, so no two files share content, and the seed left afterwards
    // names the torrent. For example, the first case uses seed 1 and saves 2.torrent; the
    // five-file case uses 4 to 8 and saves 9.torrent.
    std::uint32_t seed = 1;
    for (const ShapeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Commas become underscores, e.g. single file_ exact pieces, and that file or folder name
        // becomes the torrent name checked below.
        const QString source = content_ + u'/' + QString::fromLatin1(c.name).replace(u',', u'_');
        // A case is a single file when its one entry has the empty path; the source is then the
        // file itself, not a folder.
        const bool single = c.files.size() == 1 && c.files.begin()->first.empty();
        for (const auto &[path, size] : c.files)
            writeFile(single ? source : source + u'/' + QString::fromStdString(path),
                      patternBytes(size, seed++));

        MakerOptions o = optionsFor(source, QString::number(seed) + u".torrent"_s);
        o.pieceSize = c.pieceSize;
        o.format = c.format;
        o.trackerTiers = c.tiers;
        o.isPrivate = c.isPrivate;
        o.comment = u"Made for a test: é ü"_s;
        o.webSeeds = {u"http://seed.example/files/"_s};
        // Stays -1 until a progress report arrives, so a run that never reports fails the check
        // against the piece count.
        int lastPieces = -1;
        const MakeResult r = makeTorrent(
            o, [&](const MakeProgress &p) { lastPieces = p.piecesDone; }, nullptr);
        ASSERT_TRUE(r.ok()) << r.message;

        const auto ti = readTorrent(o.outputPath);
        const QString name = QFileInfo(source).fileName();
        EXPECT_EQ(ti->name(), name.toStdString());
        EXPECT_EQ(r.name, name);
        std::map<std::string, std::int64_t> expected;
        std::int64_t total = 0;
        for (const auto &[path, size] : c.files) {
            // Expected paths as a reader lists them: the bare name for a single file, and
            // name/path inside a folder, with the zero-byte z-empty listed too.
            expected[single ? name.toStdString() : name.toStdString() + "/" + path] = size;
            total += size;
        }
        EXPECT_EQ(filesOf(*ti), expected);
        EXPECT_EQ(r.totalBytes, ti->total_size());
        if (c.pieceSize != 0) {
            EXPECT_EQ(ti->piece_length(), c.pieceSize);
        }
        // v1 torrents hold the content back to back; a hybrid pads each file to a piece end.
        if (c.format == TorrentFormat::V1) {
            // Ceiling division. In the folder case, 10000+70000+5+0+40000 = 120005 bytes in
            // 16384-byte pieces gives 8 pieces, the last one short.
            EXPECT_EQ(ti->num_pieces(), (total + ti->piece_length() - 1) / ti->piece_length());
        }
        EXPECT_EQ(r.pieceCount, ti->num_pieces());
        EXPECT_EQ(lastPieces, ti->num_pieces());
        // content_ is the folder every source lives in, which fits the torrent's paths, since they
        // start with the source's own name.
        EXPECT_EQ(mismatchedPieces(*ti, content_), 0);

        EXPECT_EQ(ti->priv(), c.isPrivate);
        EXPECT_EQ(ti->comment(), o.comment.toStdString());
        ASSERT_EQ(ti->web_seeds().size(), 1u);
        EXPECT_EQ(ti->web_seeds().front().url, "http://seed.example/files/");
        // URL and tier index pairs, in the same form for what was read and what was asked for.
        std::vector<std::pair<std::string, int>> trackers, wantTrackers;
        for (const lt::announce_entry &a : ti->trackers())
            trackers.emplace_back(a.url, a.tier);
        for (int tier = 0; tier < c.tiers.size(); ++tier)
            for (const QString &url : c.tiers.at(tier))
                wantTrackers.emplace_back(url.toStdString(), tier);
        // libtorrent's reader shuffles each tier, as clients are meant to; transmission-show
        // below sees the order as written.
        std::sort(trackers.begin(), trackers.end());
        std::sort(wantTrackers.begin(), wantTrackers.end());
        EXPECT_EQ(trackers, wantTrackers);

        // Only hybrids carry a v2 hash. The v1 hash exists for both formats, and it is what the
        // result and the magnet link report.
        EXPECT_EQ(ti->info_hashes().has_v2(), c.format == TorrentFormat::Hybrid);
        const lt::sha1_hash v1 = ti->info_hashes().v1;
        // The result's infoHash is the 20-byte v1 SHA-1 written as lowercase hex.
        EXPECT_EQ(r.infoHash,
                  QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(v1.data()), 20).toHex()));
        EXPECT_TRUE(r.magnetLink.startsWith(u"magnet:?xt=urn:btih:"_s + r.infoHash)) << r.magnetLink;
        EXPECT_EQ(r.outputPath, o.outputPath);

        // The catalogue's other reader; it does not read v2 information, so v1 torrents only.
        if (c.format == TorrentFormat::V1)
            expectTransmissionShows(o.outputPath, *ti, c);
    }
}

TEST_F(MakerCore, LinksAreFollowedOnlyToFilesInsideTheChosenFolderAndWhatIsLeftOutIsListed)
{
    // secret.txt lies beside content, outside the folder that is shared.
    const QString outside = dir_.filePath(u"outside"_s);
    writeFile(outside + u"/secret.txt"_s, "not to be shared");
    const QString shared = content_ + u"/shared"_s;
    writeFile(shared + u"/real.bin"_s, patternBytes(5000, 7));
    writeFile(shared + u"/inner/kept.txt"_s, "inside");
    ASSERT_EQ(::symlink((outside + u"/secret.txt"_s).toLocal8Bit().constData(),
                        (shared + u"/to-outside-file"_s).toLocal8Bit().constData()),
              0);
    ASSERT_EQ(::symlink(outside.toLocal8Bit().constData(),
                        (shared + u"/to-outside-folder"_s).toLocal8Bit().constData()),
              0);
    // up-and-out climbs two levels from inner, past shared, and counts as a link to a folder.
    ASSERT_EQ(::symlink("../..", (shared + u"/inner/up-and-out"_s).toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("inner", (shared + u"/to-inner-folder"_s).toLocal8Bit().constData()), 0);
    // Of the two links to targets inside shared, only the one to a file is kept.
    ASSERT_EQ(::symlink("inner/kept.txt", (shared + u"/to-inner-file"_s).toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("missing", (shared + u"/dangling"_s).toLocal8Bit().constData()), 0);
    // A named pipe is neither a file nor a folder and is listed as skipped.
    ASSERT_EQ(::mkfifo((shared + u"/inner/pipe"_s).toLocal8Bit().constData(), 0600), 0);

    const MakeResult r = makeTorrent(optionsFor(shared), {}, nullptr);
    ASSERT_TRUE(r.ok()) << r.message;
    const auto ti = readTorrent(out_ + u"/made.torrent"_s);
    // to-inner-file is stored under its own name with kept.txt's 6 bytes, so that content appears
    // twice.
    const std::map<std::string, std::int64_t> expected = {
        {"shared/inner/kept.txt", 6}, {"shared/real.bin", 5000}, {"shared/to-inner-file", 6}};
    EXPECT_EQ(filesOf(*ti), expected);
    EXPECT_EQ(mismatchedPieces(*ti, content_), 0);
    // Skipped entries come sorted by path, each with its reason. A link to a folder is left out
    // even when the folder is inside shared.
    const QList<SkippedEntry> skipped = {
        {u"shared/dangling"_s, u"a link to nothing"_s},
        {u"shared/inner/pipe"_s, u"a named pipe"_s},
        {u"shared/inner/up-and-out"_s, u"a link to a folder"_s},
        {u"shared/to-inner-folder"_s, u"a link to a folder"_s},
        {u"shared/to-outside-file"_s, u"a link to outside the shared folder"_s},
        {u"shared/to-outside-folder"_s, u"a link to a folder"_s},
    };
    EXPECT_EQ(r.skipped, skipped);
}

// Creates a file or folder under a name given as bytes, which QString cannot hold when they
// are not UTF-8.
void createRaw(const std::string &path, bool isFolder)
{
    // mkdir fails when the name already exists, and the assert then reports the path.
    if (isFolder) {
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
        return;
    }
    // O_EXCL makes creation fail instead of reusing an existing file. A failing ASSERT returns
    // only from this helper, and the test goes on.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << path;
    // Five bytes, so the file has content for the maker to count.
    ASSERT_EQ(::write(fd, "bytes", 5), 5);
    ::close(fd);
}

TEST_F(MakerCore, NamesThatAreNotUtf8FailTheRunNamingEachOne)
{
    struct Bad {
        std::string name; // below the shared folder
        bool isFolder;
    };
    struct Case {
        const char *name;
        std::vector<Bad> bad;
        QString messagePart;
    };
    // The expected text writes each byte that is not UTF-8 as \xHH. A bad folder is named once,
    // without its contents, and several names come in path order, deep/a before z.
    const std::vector<Case> cases = {
        {"none: every other script is fine", {}, {}},
        {"a Latin-1 file name",
         {{"caf\xe9.txt", false}},
         u"this name is not: shared/caf\\xE9.txt. Rename it"_s},
        {"a folder, named once for all it holds",
         {{"\xff\xfe-dir", true}, {"\xff\xfe-dir/inside.bin", false}},
         u"this name is not: shared/\\xFF\\xFE-dir. Rename it"_s},
        {"an overlong form",
         {{"a\xc0\xaf"
           "b",
           false}},
         u"shared/a\\xC0\\xAFb"_s},
        {"a surrogate", {{"s\xed\xa0\x80", false}}, u"shared/s\\xED\\xA0\\x80"_s},
        {"a sequence cut short", {{"deep/end\xe2\x82", false}}, u"shared/deep/end\\xE2\\x82"_s},
        {"two of them, in order",
         {{"z\x80", false}, {"deep/a\x81", false}},
         u"these names are not: shared/deep/a\\x81, shared/z\\x80. Rename them"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so one case's bad names are gone before the next.
        QTemporaryDir folder;
        const QString shared = folder.filePath(u"shared"_s);
        // Valid non-ASCII names are written in every case and must not be refused alongside the
        // bad ones.
        writeFile(shared + u"/café.txt"_s, "coffee");
        writeFile(shared + u"/deep/日本/ü.bin"_s, patternBytes(3000, 5));
        // QFile::encodeName gives the folder in the file system's encoding, so the raw bytes are
        // appended without passing through QString.
        for (const Bad &bad : c.bad)
            createRaw(QFile::encodeName(shared).toStdString() + "/" + bad.name, bad.isFolder);

        // hashed turns true at the first Hashing report; a name check that came only after hashing
        // began would fail the test.
        bool hashed = false;
        const MakeResult r = makeTorrent(
            optionsFor(shared),
            [&](const MakeProgress &p) { hashed = hashed || p.phase == MakePhase::Hashing; }, nullptr);
        if (c.bad.empty()) {
            ASSERT_TRUE(r.ok()) << r.message;
            const auto ti = readTorrent(out_ + u"/made.torrent"_s);
            EXPECT_EQ(filesOf(*ti), (std::map<std::string, std::int64_t>{{"shared/café.txt", 6},
                                                                         {"shared/deep/日本/ü.bin", 3000}}));
            // out_ is shared by every case, so the passing case removes its torrent before later
            // cases check that out_ is empty.
            QFile::remove(out_ + u"/made.torrent"_s);
            continue;
        }
        EXPECT_EQ(r.error, MakeError::NameNotUtf8);
        EXPECT_TRUE(r.message.startsWith(u"A torrent names its files in UTF-8"_s)) << r.message;
        EXPECT_TRUE(r.message.contains(c.messagePart)) << r.message;
        EXPECT_FALSE(hashed);
        EXPECT_EQ(filesBelow(out_), QStringList());
    }
}

TEST_F(MakerCore, AnExistingTorrentIsReplacedOnlyWhenAskedTo)
{
    const QString source = content_ + u"/file.bin"_s;
    writeFile(source, patternBytes(70000, 9));
    const QString output = out_ + u"/made.torrent"_s;
    struct Case {
        const char *name;
        bool existsBefore;
        bool appearsWhileHashing;
        bool replace;
    };
    const Case cases[] = {
        {"there before", true, false, false},
        {"comes while hashing", false, true, false},
        {"there before, replacing", true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no output file.
        QFile::remove(output);
        // The bytes a refusing case must leave in place, compared byte for byte below.
        const QByteArray uploaded = "d8:announce0:e the torrent the catalogue already has";
        if (c.existsBefore)
            writeFile(output, uploaded);
        MakerOptions o = optionsFor(source);
        o.pieceSize = 16 * 1024;
        o.replaceExisting = c.replace;
        bool hashed = false;
        const MakeResult r = makeTorrent(
            o,
            [&](const MakeProgress &p) {
                // Only the first Hashing report acts. It writes the output then, if the case asks
                // for it, after the first check for an existing output has already passed.
                if (p.phase != MakePhase::Hashing || hashed)
                    return;
                hashed = true;
                if (c.appearsWhileHashing)
                    writeFile(output, uploaded);
            },
            nullptr);
        // The output exists in every case: the old bytes when refused, the new torrent when
        // replacing.
        QFile f(output);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray left = f.readAll();
        if (c.replace) {
            ASSERT_TRUE(r.ok()) << r.message;
            EXPECT_EQ(readTorrent(output)->name(), "file.bin");
            continue;
        }
        EXPECT_EQ(r.error, MakeError::OutputExists);
        EXPECT_EQ(r.message, output + u" already exists; nothing was replaced"_s);
        EXPECT_EQ(left, uploaded);
        // Asked before anything is read, so that a long run does not end in that refusal.
        EXPECT_EQ(hashed, c.appearsWhileHashing);
    }
}

TEST_F(MakerCore, BadInputIsRefusedWithItsReasonAndNothingIsWritten)
{
    writeFile(content_ + u"/file.bin"_s, patternBytes(4000, 3));
    // An empty folder, a folder whose only files are empty, and an empty file: each is refused as
    // having no content.
    QDir().mkpath(content_ + u"/empty-folder"_s);
    writeFile(content_ + u"/only-empty-files/a"_s, {});
    writeFile(content_ + u"/only-empty-files/sub/b"_s, {});
    writeFile(content_ + u"/empty.bin"_s, {});
    const QString file = content_ + u"/file.bin"_s;

    struct Case {
        const char *name;
        std::function<void(MakerOptions &)> change;
        MakeError error;
        QString messagePart;
    };
    const std::vector<Case> cases = {
        {"no source", [](MakerOptions &o) { o.sourcePath.clear(); }, MakeError::MissingSource,
         u"Choose a file"_s},
        {"missing source", [&](MakerOptions &o) { o.sourcePath = content_ + u"/nope"_s; },
         MakeError::MissingSource, u"nope does not exist"_s},
        {"empty folder", [&](MakerOptions &o) { o.sourcePath = content_ + u"/empty-folder"_s; },
         MakeError::EmptySource, u"holds no files with content"_s},
        {"folder of empty files", [&](MakerOptions &o) { o.sourcePath = content_ + u"/only-empty-files"_s; },
         MakeError::EmptySource, u"holds no files with content"_s},
        {"empty file", [&](MakerOptions &o) { o.sourcePath = content_ + u"/empty.bin"_s; },
         MakeError::EmptySource, u"empty.bin is empty"_s},
        {"a device", [](MakerOptions &o) { o.sourcePath = u"/dev/null"_s; }, MakeError::UnreadableSource,
         u"neither a file nor a folder"_s},
        {"tracker without scheme",
         [](MakerOptions &o) { o.trackerTiers = {{u"tracker.example/announce"_s}}; },
         MakeError::InvalidTracker, u"\"tracker.example/announce\" is not a tracker address"_s},
        {"tracker of another scheme",
         [](MakerOptions &o) { o.trackerTiers = {{u"ftp://tracker.example/"_s}}; }, MakeError::InvalidTracker,
         u"ftp://tracker.example/"_s},
        {"udp tracker without port", [](MakerOptions &o) { o.trackerTiers = {{u"udp://tracker.example"_s}}; },
         MakeError::InvalidTracker, u"udp://tracker.example"_s},
        {"tracker without host", [](MakerOptions &o) { o.trackerTiers = {{u"http:///announce"_s}}; },
         MakeError::InvalidTracker, u"http:///announce"_s},
        {"tracker with a space",
         [](MakerOptions &o) {
             // The bad URL sits in the second tier, after a valid one, so the later tier is
             // checked too.
             o.trackerTiers = {{u"http://ok.example/a"_s}, {u"http://bad host/"_s}};
         },
         MakeError::InvalidTracker, u"http://bad host/"_s},
        {"web seed of another scheme", [](MakerOptions &o) { o.webSeeds = {u"udp://seed.example:1/"_s}; },
         MakeError::InvalidWebSeed, u"not a web seed address"_s},
        {"piece size not a power of two", [](MakerOptions &o) { o.pieceSize = 3 * 16 * 1024; },
         MakeError::InvalidPieceSize, u"49152"_s},
        {"piece size too small", [](MakerOptions &o) { o.pieceSize = 8 * 1024; }, MakeError::InvalidPieceSize,
         u"8192"_s},
        {"no output", [](MakerOptions &o) { o.outputPath.clear(); }, MakeError::InvalidOutput,
         u"Choose where to save"_s},
        {"output folder missing", [&](MakerOptions &o) { o.outputPath = out_ + u"/none/x.torrent"_s; },
         MakeError::InvalidOutput, u"does not exist"_s},
        {"output is a folder", [&](MakerOptions &o) { o.outputPath = out_; }, MakeError::InvalidOutput,
         u"is a folder"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MakerOptions o = optionsFor(file);
        c.change(o);
        bool hashed = false;
        const MakeResult r = makeTorrent(
            o, [&](const MakeProgress &) { hashed = true; }, nullptr);
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(r.message.contains(c.messagePart)) << r.message;
        EXPECT_FALSE(hashed);
        EXPECT_EQ(filesBelow(out_), QStringList());
    }
}

TEST_F(MakerCore, UnreadableFileInTheFolderIsNamed)
{
    if (::geteuid() == 0)
        GTEST_SKIP()
            << "root reads files whatever their mode; the command-line test runs this case as nobody";
    writeFile(content_ + u"/f/ok.bin"_s, "fine");
    writeFile(content_ + u"/f/locked.bin"_s, "locked");
    // Only the owner's write bit is left, so a user other than root cannot open locked.bin for
    // reading.
    QFile::setPermissions(content_ + u"/f/locked.bin"_s, QFileDevice::WriteOwner);
    const MakeResult r = makeTorrent(optionsFor(content_ + u"/f"_s), {}, nullptr);
    EXPECT_EQ(r.error, MakeError::UnreadableSource);
    EXPECT_TRUE(r.message.contains(u"locked.bin"_s)) << r.message;
    EXPECT_EQ(filesBelow(out_), QStringList());
}

TEST_F(MakerCore, ContentThatChangesAfterItWasListedIsRefused)
{
    struct Case {
        const char *name;
        MakePhase when; // the change comes at the end of the listing, or at the first piece
        std::function<void(QFile &)> change;
        QString messagePart;
    };
    // The message names the file first. In the listing case the sizes are exact: 16 MiB is
    // 16777216 bytes, and 4 bytes more makes 16777220.
    const std::vector<Case> cases = {
        // While a large folder is still being listed, after this file was.
        {"grows after it was listed", MakePhase::Listing,
         [](QFile &f) {
             f.seek(f.size());
             f.write("more");
         },
         u"changed size while the torrent was made (16777216 bytes, now 16777220)"_s},
        {"grows while hashed", MakePhase::Hashing,
         [](QFile &f) {
             f.seek(f.size());
             f.write("more");
         },
         u"changed size"_s},
        {"shrinks while hashed", MakePhase::Hashing, [](QFile &f) { f.resize(4 * 1024 * 1024); },
         u"changed size"_s},
        {"rewritten in place while hashed", MakePhase::Hashing,
         [](QFile &f) {
             f.seek(100);
             f.write("other bytes");
         },
         u"was modified"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = content_ + u"/folder"_s;
        const QString path = folder + u"/changing.bin"_s;
        writeFile(folder + u"/a.bin"_s, patternBytes(5000, 10));
        writeFile(path, patternBytes(16 * 1024 * 1024, 11));
        writeFile(folder + u"/z/last.bin"_s, patternBytes(7000, 12));
        MakerOptions o = optionsFor(folder);
        o.pieceSize = 16 * 1024; // many pieces, so most are read after the change
        bool changed = false;
        const MakeResult r = makeTorrent(
            o,
            [&](const MakeProgress &p) {
                // filesListed reaching 3 means a.bin, changing.bin and last.bin have all been
                // listed, so the listing case changes the file only after it was recorded.
                const bool listed = p.phase == MakePhase::Listing && p.filesListed == 3;
                // changed makes the change happen once, at the first report of the chosen phase.
                if (changed || p.phase != c.when || (c.when == MakePhase::Listing && !listed))
                    return;
                changed = true;
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                c.change(f);
                // A later modification time, even on a file system with coarse times.
                f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
            },
            nullptr);
        // The callback must have made its change, or a refusal would prove nothing.
        EXPECT_TRUE(changed);
        EXPECT_EQ(r.error, MakeError::ChangedWhileHashing);
        EXPECT_TRUE(r.message.contains(c.messagePart)) << r.message;
        EXPECT_TRUE(r.message.startsWith(path)) << r.message;
        EXPECT_EQ(filesBelow(out_), QStringList());
    }
}

TEST_F(MakerCore, CancelStopsHashingAndSavesNothing)
{
    const QString path = content_ + u"/large.bin"_s;
    // A sparse 1 GiB file in 16 KiB pieces is 2^30 / 2^14 = 65536 pieces, the count expected
    // below.
    writeSparseFile(path, qint64(1) << 30);
    MakerOptions o = optionsFor(path);
    o.pieceSize = 16 * 1024;
    std::atomic_bool cancel{false};
    MakeProgress last;
    const MakeResult r = makeTorrent(
        o,
        [&](const MakeProgress &p) {
            if (p.phase != MakePhase::Hashing)
                return;
            last = p;
            // Cancel is asked at the first Hashing report. Later reports may still arrive, and
            // last keeps the final one.
            cancel.store(true);
        },
        &cancel);
    EXPECT_EQ(r.error, MakeError::Cancelled);
    EXPECT_EQ(r.message, u"Cancelled; nothing was saved"_s);
    EXPECT_EQ(last.pieceCount, 65536);
    // Hashing stopped before the last piece.
    EXPECT_LT(last.piecesDone, last.pieceCount);
    EXPECT_EQ(filesBelow(out_), QStringList());
}

TEST(MakerText, TrackerTiersSplitOnBlankLines)
{
    // Lines are trimmed, and blank or whitespace-only lines split tiers; leading, trailing and
    // repeated blank lines make no empty tier.
    EXPECT_EQ(parseTrackerTiers(u"\n  http://a/1 \nudp://b:1\n\n\n \nhttp://c/\n\n"_s),
              (QList<QStringList>{{u"http://a/1"_s, u"udp://b:1"_s}, {u"http://c/"_s}}));
    // Input that is only a line break gives no tiers, and CRLF line ends split tiers just as LF
    // does.
    EXPECT_EQ(parseTrackerTiers(u"\r\n"_s), QList<QStringList>());
    EXPECT_EQ(parseTrackerTiers(u"http://a/\r\n\r\nhttp://b/\r\n"_s),
              (QList<QStringList>{{u"http://a/"_s}, {u"http://b/"_s}}));
    // The default name is the source's last component plus .torrent, with a trailing slash
    // dropped, placed in the given folder.
    EXPECT_EQ(defaultOutputPath(u"/x/repository"_s, u"/data/My Album/"_s),
              u"/x/repository/My Album.torrent"_s);
    // A .. in the folder is resolved, and a file keeps its extension before .torrent.
    EXPECT_EQ(defaultOutputPath(u"/x/tools/../repository"_s, u"/data/film.mkv"_s),
              u"/x/repository/film.mkv.torrent"_s);
}

} // namespace
} // namespace tarnwell::maker::testing

// The maker's threaded hashing against libtorrent's own: for each format and a spread of
// layouts the torrent comes out byte for byte the same, whatever the number of threads; and
// how a run ends when a file is gone, is shorter than listed, or the run is stopped.

#include "maker/piece_hasher.h"
#include "maker_fixtures.h"

#include <gtest/gtest.h>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>

#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <iterator>

using namespace Qt::Literals::StringLiterals;

namespace tarnwell::maker::testing {
namespace {

constexpr int kKiB = 1024;

struct Layout {
    const char *name;
    std::vector<std::pair<std::string, std::int64_t>> files; // one file named "" is a lone file
    int pieceSize;
};

struct Format {
    const char *name;
    lt::create_flags_t flags;
};

class PieceHashing : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Writes the layout's content below the test folder and lists it in that order.
    lt::file_storage write(const Layout &layout, std::uint32_t seed)
    {
        lt::file_storage fs;
        const bool single = layout.files.size() == 1 && layout.files.front().first.empty();
        for (const auto &[path, size] : layout.files) {
            const std::string name =
                single ? std::string(layout.name) : std::string(layout.name) + "/" + path;
            writeFile(dir_.filePath(QString::fromStdString(name)), patternBytes(size, seed++));
            fs.add_file(name, size);
        }
        return fs;
    }

    std::string parent() const { return dir_.path().toStdString(); }

    QTemporaryDir dir_;
};

std::vector<char> encode(lt::create_torrent &torrent)
{
    std::vector<char> bytes;
    lt::bencode(std::back_inserter(bytes), torrent.generate());
    return bytes;
}

TEST_F(PieceHashing, TorrentIsTheOneLibtorrentMakesForEveryFormatLayoutAndThreadCount)
{
    const std::vector<Layout> layouts = {
        {"lone-tiny", {{"", 100}}, 16 * kKiB},
        {"lone-whole-pieces", {{"", 8 * 16 * kKiB}}, 32 * kKiB},
        // 7 blocks: the last piece holds 3, its tree is padded to the piece's 4 leaves.
        {"lone-partial-last-piece", {{"", 100000}}, 64 * kKiB},
        // Smaller than one piece: padded to the next power of two, not to the piece.
        {"lone-under-one-piece", {{"", 40000}}, 256 * kKiB},
        {"folder-across-file-ends",
         {{"a", 1}, {"b-empty", 0}, {"c", 16 * kKiB}, {"d", 16 * kKiB + 1}, {"e/f", 50000}, {"g", 123457}},
         16 * kKiB},
        {"folder-large-pieces", {{"x", 3500 * kKiB}, {"y", 10}, {"z/w", 1200 * kKiB}}, 1024 * kKiB},
        // 576 pieces: several runs for each thread.
        {"lone-many-runs", {{"", 9 * 1024 * kKiB}}, 16 * kKiB},
    };
    const Format formats[] = {
        {"v1", lt::create_torrent::v1_only},
        {"hybrid", {}},
        {"v2", lt::create_torrent::v2_only},
    };
    std::uint32_t seed = 1;
    for (const Layout &layout : layouts) {
        const lt::file_storage listed = write(layout, seed);
        seed += 10;
        for (const Format &format : formats) {
            lt::file_storage forReference = listed;
            lt::create_torrent reference(forReference, layout.pieceSize, format.flags);
            reference.set_creation_date(1700000000);
            lt::error_code ec;
            lt::set_piece_hashes(reference, parent(), ec);
            ASSERT_FALSE(ec) << ec.message();
            const std::vector<char> expected = encode(reference);

            for (const int threads : {1, 2, 5}) {
                SCOPED_TRACE(std::string(layout.name) + ", " + format.name + ", " + std::to_string(threads) +
                             " threads");
                lt::file_storage forOurs = listed;
                lt::create_torrent ours(forOurs, layout.pieceSize, format.flags);
                ours.set_creation_date(1700000000);
                int lastReport = -1;
                const HashOutcome outcome = hashPieces(
                    ours, parent(), threads, [&](int done) { lastReport = done; }, nullptr);
                ASSERT_EQ(outcome.kind, HashOutcome::Kind::Done);
                EXPECT_EQ(lastReport, ours.num_pieces());
                const std::vector<char> made = encode(ours);
                const auto differ = std::mismatch(made.begin(), made.end(), expected.begin(), expected.end());
                EXPECT_TRUE(differ.first == made.end() && differ.second == expected.end())
                    << "first difference at byte " << (differ.first - made.begin()) << " of " << made.size();
            }
        }
    }
}

TEST_F(PieceHashing, FileGoneOrShorterThanListedOrAStopEndsTheRunUnfinished)
{
    const Layout layout = {"folder", {{"a", 70000}, {"b", 90000}, {"c", 30000}}, 16 * kKiB};
    struct Case {
        const char *name;
        std::function<void(const QString &)> change; // given the folder
        bool stop;
        HashOutcome::Kind kind;
        int file;
        int error;
    };
    const std::vector<Case> cases = {
        {"a file removed", [](const QString &f) { QFile::remove(f + u"/b"_s); }, false,
         HashOutcome::Kind::ReadFailed, 1, ENOENT},
        {"a file cut short", [](const QString &f) { QFile(f + u"/c"_s).resize(100); }, false,
         HashOutcome::Kind::CutShort, 2, 0},
        {"stopped", [](const QString &) {}, true, HashOutcome::Kind::Stopped, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lt::file_storage fs = write(layout, 3);
        c.change(dir_.filePath(QString::fromLatin1(layout.name)));
        lt::create_torrent torrent(fs, layout.pieceSize, lt::create_torrent::v1_only);
        const std::atomic_bool stop{c.stop};
        const HashOutcome outcome = hashPieces(torrent, parent(), 2, {}, &stop);
        EXPECT_EQ(outcome.kind, c.kind);
        if (c.kind != HashOutcome::Kind::Stopped) {
            EXPECT_EQ(static_cast<int>(outcome.file), c.file);
            EXPECT_EQ(outcome.error, c.error);
        }
        // Nothing half done goes into the torrent.
        EXPECT_THROW(torrent.generate(), lt::system_error);
    }
}

} // namespace
} // namespace tarnwell::maker::testing

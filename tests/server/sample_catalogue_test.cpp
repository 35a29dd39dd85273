// The catalogue a fresh database is seeded with, and its ".torrent" files.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "bencode.h"
#include "catalogue_wire.h"
#include "form_posts.h"
#include "run_program.h"

namespace tarnwell::testing {
namespace {

using server::BDict;
using server::BValue;

TEST(SampleCatalogue, CoversEveryCategoryTheSizeRangeAndAwkwardNames)
{
    DemoServerProcess server;
    const auto all = wholeCatalogue(server);
    ASSERT_GE(all.size(), 300u);

    std::set<int> categories;
    // Starting smallest at the largest 64-bit value and largest at zero lets the first record set
    // both.
    std::int64_t smallest = INT64_MAX, largest = 0;
    int unrated = 0, withHighBytes = 0, multiLine = 0;
    for (const auto &r : all) {
        categories.insert(r.category);
        smallest = std::min(smallest, r.size);
        largest = std::max(largest, r.size);
        unrated += r.votes == 0;
        // Each vote adds 1 to 5 to the sum, so 3 votes need a sum from 3 to 15; with no votes the
        // sum must be 0.
        EXPECT_TRUE(r.votes == 0 ? r.ratingSum == 0 : r.ratingSum >= r.votes && r.ratingSum <= 5 * r.votes)
            << r.id;
        // A char with bit 0x80 set is a byte outside ASCII, and at least three file names must
        // contain one.
        withHighBytes += std::any_of(r.fileName.begin(), r.fileName.end(), [](char c) { return c & 0x80; });
        multiLine += r.description.find('\n') != std::string::npos;
        EXPECT_TRUE(r.fileName.ends_with("[127.0.0.1].torrent")) << r.fileName;
        // Without a slash or backslash, the name is a single path component.
        EXPECT_EQ(r.fileName.find_first_of("/\\"), std::string::npos) << r.fileName;
    }
    EXPECT_EQ(categories, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_LT(smallest, 16);
    // Sizes must span from under 16 bytes to over 2^40 bytes (1 TiB).
    EXPECT_GT(largest, 1099511627776ll);
    EXPECT_GT(unrated, 0);
    EXPECT_LT(unrated, static_cast<int>(all.size()));
    EXPECT_GE(withHighBytes, 3);
    // More than half of the descriptions must span several lines; with 300 records that means at
    // least 151.
    EXPECT_GT(multiLine, static_cast<int>(all.size()) / 2);
}

// Decodes a torrent, returns its info dictionary's name and stores info.length in length. A decode
// failure or a missing or mistyped key returns an empty string and leaves length as the caller set
// it.
std::string infoName(const std::string &torrent, std::int64_t &length)
{
    const auto decoded = server::bdecode(torrent);
    if (!decoded.value)
        return {};
    // std::get throws bad_variant_access on a wrong type and at() throws out_of_range on a missing
    // key; the catch below takes both.
    try {
        const auto &root = std::get<BDict>(decoded.value->v);
        const auto &info = std::get<BDict>(root.at("info").v);
        length = std::get<std::int64_t>(info.at("length").v);
        return std::get<std::string>(info.at("name").v);
    } catch (const std::exception &) {
        return {};
    }
}

// A real BitTorrent tool must accept every sample torrent, with the name and size listed.
TEST(SampleCatalogue, EveryTorrentIsAcceptedByTransmissionShow)
{
    DemoServerProcess server;
    const auto all = wholeCatalogue(server);
    const auto folder = server.workDir() / "check";
    std::filesystem::create_directories(folder);

    std::mutex failuresMutex;
    std::vector<std::string> failures;
    // Both workers take indexes from this shared counter.
    std::atomic<std::size_t> nextIndex{0};
    auto worker = [&] {
        // The atomic post-increment gives each index to exactly one thread, and a thread stops
        // once its index passes the last record.
        for (std::size_t i; (i = nextIndex++) < all.size();) {
            const auto &r = all[i];
            const auto file = server.get("/modules/Bittorrent/download.php?id=" + std::to_string(r.id));
            std::int64_t length = -1;
            const std::string name = infoName(file.body, length);
            const auto path = folder / (std::to_string(r.id) + ".torrent");
            // The file is written before any check so that transmission-show can read it from
            // disk.
            std::ofstream(path, std::ios::binary) << file.body;
            const auto run = runProgram({TARNWELL_TRANSMISSION_SHOW, path.string()});
            std::string problem;
            // The first failing check picks the message. A failed download is reported before any
            // tool output, and name and length are compared only once the tool has accepted the
            // file.
            if (file.status != 200 || file.body.empty() || file.body[0] != 'd')
                problem = "download failed";
            else if (run.exitCode != 0)
                problem = "transmission-show: " + run.output;
            else if (run.output.find("  Name: " + name + "\n") == std::string::npos)
                problem = "name not shown: " + name;
            else if (length != r.size)
                problem = "length " + std::to_string(length) + " != " + std::to_string(r.size);
            if (!problem.empty()) {
                // The failures vector is shared by both threads, so each push happens under the
                // mutex.
                std::lock_guard lock(failuresMutex);
                failures.push_back(std::to_string(r.id) + ": " + problem);
            }
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    // The streamed message is built only when the expectation fails, so front() runs only when
    // there is at least one failure.
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();
}

TEST(SampleCatalogue, ARestartKeepsTheDatabaseAndDoesNotSeedAgain)
{
    DemoServerProcess scratch({"--no-seed"}); // only for a folder that is removed afterwards
    // Both servers below run on this same folder, so the second finds the database the first left.
    const auto dir = scratch.workDir() / "kept";
    std::int64_t total = 0;
    std::int64_t views = 0;
    {
        DemoServerProcess first(dir, {});
        ASSERT_EQ(postUpload(first, "up1", smallTorrent("n", 10), "Survives Restart", "6", "").status, 200);
        // Two listings are fetched, and the page after the restart must show one view more than
        // the second one reported. So a view counted by the last request before the stop must
        // survive it.
        first.get(listTarget());
        const auto seen = parsePage(first.get(listTarget()).body);
        total = number(seen.torrents);
        views = seen.records.at(0).views;
    }
    // The first server is gone once its block ends, so this one starts on the database left
    // behind.
    DemoServerProcess second(dir, {});
    const auto page = parsePage(second.get(listTarget()).body);
    // An unchanged count shows no second seeding, and the upload still being first shows it
    // survived.
    EXPECT_EQ(number(page.torrents), total);
    EXPECT_EQ(page.records.at(0).fileName, "Survives Restart[127.0.0.1].torrent");
    // Views are written in batches; the ones counted just before the stop are kept too.
    EXPECT_EQ(page.records.at(0).views, views + 1);
}

} // namespace
} // namespace tarnwell::testing

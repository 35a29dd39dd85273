/*
 * Generates the fixed sample catalogue and the torrent files behind it. seedCatalogue runs one
 * seeded Rng through title, sizeFor, description and fillCounters for 30 rounds over all
 * categories, adds one hand-written kFixed entry per round while any are left, makes titles unique
 * and reverses the list. makeTorrentFile and makeLargeTorrentFile build bencoded single-file
 * torrents through torrentBytes, whose piece hashes depend only on the name and piece index, so a
 * given name and length always give the same bytes.
 */
#include "seed_catalog.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "bencode.h"
#include "sha1.h"

namespace tarnwell::server {

// Category numbers in this file index this table as number - 1, so category 2 is Music; kBounds
// keeps the same order.
const char *const kCategoryNames[kCategoryCount] = {"Movies", "Music", "TV",     "Games", "Software", "Other",
                                                    "Images", "Anime", "Comics", "Book",  "Adult"};

namespace {

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * kKiB;
constexpr std::int64_t kGiB = 1024 * kMiB;
constexpr std::int64_t kTiB = 1024 * kGiB;

// Each call adds a fixed constant to the state and scrambles the sum with shifts and multiplies;
// unsigned wrap-around gives the same sequence for a seed on every platform.
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::int64_t between(std::int64_t lo, std::int64_t hi)
    {
        // Inclusive range: between(1, 9) maps next() % 9 onto 1..9; lo must not exceed hi.
        return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    // The array reference lets N be the table's own length, so no count is passed.
    template <std::size_t N> const char *pick(const char *const (&items)[N]) { return items[next() % N]; }
    // Log-uniform, so small and large sizes are equally common within a category.
    std::int64_t logBetween(std::int64_t lo, std::int64_t hi)
    {
        // The top 53 bits divided by 2^53 give an exact double in [0, 1); exp of the interpolated
        // logs then lands, for lo 1 MiB, hi 4 MiB and u 0.5, near 2 MiB before the cast truncates.
        const double u = static_cast<double>(next() >> 11) / static_cast<double>(1ull << 53);
        return static_cast<std::int64_t>(
            std::exp(std::log(static_cast<double>(lo)) +
                     u * (std::log(static_cast<double>(hi)) - std::log(static_cast<double>(lo)))));
    }

  private:
    std::uint64_t state_;
};

const char *const kAdjectives[] = {"Silent",  "Northern",  "Copper", "Midnight", "Hidden",
                                   "Golden",  "Distant",   "Broken", "Electric", "Quiet",
                                   "Crimson", "Wandering", "Frozen", "Velvet",   "Lost"};
const char *const kNouns[] = {"Harbour", "Orchard", "Lantern", "Valley",  "Signal",
                              "Garden",  "Circuit", "Horizon", "River",   "Kingdom",
                              "Station", "Compass", "Meadow",  "Archive", "Tide"};
const char *const kArtists[] = {"The Copper Lanterns", "Mira Sollen",  "Static Orchard", "Nightjar Quartet",
                                "Élodie Marchand",     "Hollow Pines", "Brass Meridian", "Juniper & Ash"};
const char *const kAlbumForms[] = {"(FLAC)", "(MP3 320)", "Live", "Remastered", "Deluxe Edition"};
const char *const kSoftware[] = {"OpenDraw Studio", "PixelMill", "NoteForge", "Terminal Garden",
                                 "Packet Lens",     "SoundLoom", "MapCraft",  "Ledgerly"};
const char *const kPlatforms[] = {"Linux x86-64", "Linux ARM64", "source", "portable"};
const char *const kBookForms[] = {"(EPUB)", "(PDF)", "Illustrated", "Second Edition"};
const char *const kBookTopics[] = {"Bridges",  "Lighthouses", "Clockmaking",  "Tea",
                                   "Railways", "Bees",        "Glassblowing", "Sailing"};
const char *const kImageSets[] = {"Wallpaper Pack", "Photo Collection", "Texture Library",
                                  "Sketchbook Scans"};
const char *const kOtherThings[] = {"Field Recordings", "Survey Data",   "Font Collection",
                                    "Sample Library",   "Lecture Notes", "Podcast Archive"};
const char *const kAdultThings[] = {"Cabaret Revue", "Burlesque Nights", "Late Show Archive",
                                    "Boudoir Photography"};
const char *const kQualities[] = {"1080p", "720p", "2160p", "DVD", "BluRay"};

const char *const kTaglines[] = {"A calm, well-kept copy with every part checked twice.",
                                 "Uploaded in full; nothing cut, nothing re-encoded.",
                                 "Includes the extras that the first release left out.",
                                 "Tidy folder layout and a short read-me inside.",
                                 "A favourite of the regulars; please keep seeding.",
                                 "Recovered from an old drive and verified piece by piece.",
                                 "Résumé of the changes is in the notes file.",
                                 "Naïve art style, charming and short."};
const char *const kNotes[] = {"Subtitles: English, Italiano, Français.",
                              "Checksums included.",
                              "Lossless source, no watermarks.",
                              "Tested on a clean system.",
                              "Language: English.",
                              "Mirror of the original release."};

// Every draw is its own statement: operands of one expression have no fixed order, and the
// catalogue must come out the same from every compiler.
std::string title(Rng &rng, int category)
{
    // These four are drawn for every category, even those whose case ignores some of them.
    const std::string adj = rng.pick(kAdjectives);
    const std::string noun = rng.pick(kNouns);
    const auto n1 = std::to_string(rng.between(1, 9));
    const auto n2 = std::to_string(rng.between(10, 26));
    switch (category) {
    case 1: {
        const auto year = std::to_string(rng.between(1950, 2009));
        const std::string quality = rng.pick(kQualities);
        return "The " + adj + " " + noun + " (" + year + ") " + quality;
    }
    case 2: {
        const std::string artist = rng.pick(kArtists);
        const std::string form = rng.pick(kAlbumForms);
        return artist + " - " + adj + " " + noun + " " + form;
    }
    case 3:
        // n1 is one digit, so "S0" + n1 always gives a two-digit season such as S03.
        return adj + " " + noun + " S0" + n1 + "E" + n2;
    case 4:
        return adj + " " + noun + " Tactics v1." + n1;
    case 5: {
        const std::string name = rng.pick(kSoftware);
        const std::string platform = rng.pick(kPlatforms);
        return name + " " + n1 + "." + n2 + " (" + platform + ")";
    }
    case 6: {
        const std::string thing = rng.pick(kOtherThings);
        const auto year = std::to_string(rng.between(1995, 2009));
        return adj + " " + thing + " " + year;
    }
    case 7: {
        const std::string set = rng.pick(kImageSets);
        return adj + " " + noun + " " + set;
    }
    case 8:
        return adj + " " + noun + " Academy Ep " + n1 + "-" + n2;
    case 9:
        return adj + " " + noun + " Issue #" + n2;
    case 10: {
        const std::string topic = rng.pick(kBookTopics);
        const std::string form = rng.pick(kBookForms);
        return "A Short History of " + topic + " " + form + " by " + adj + " " + noun;
    }
    // Category 11 lands here.
    default: {
        const std::string thing = rng.pick(kAdultThings);
        return adj + " " + thing + " Vol. " + n2;
    }
    }
}

std::int64_t sizeFor(Rng &rng, int category)
{
    // Smallest and largest size per category, in kCategoryNames order; Software spans 200 KiB to
    // 12 GiB.
    static constexpr std::int64_t kBounds[kCategoryCount][2] = {
        {700 * kMiB, 60 * kGiB}, {2 * kMiB, 1536 * kMiB}, {150 * kMiB, 200 * kGiB}, {50 * kMiB, 120 * kGiB},
        {200 * kKiB, 12 * kGiB}, {10, 500 * kGiB},        {1 * kMiB, 30 * kGiB},    {100 * kMiB, 80 * kGiB},
        {5 * kMiB, 3 * kGiB},    {50 * kKiB, 400 * kMiB}, {200 * kMiB, 40 * kGiB}};
    return rng.logBetween(kBounds[category - 1][0], kBounds[category - 1][1]);
}

std::string description(Rng &rng, const std::string &name, int category)
{
    const std::string tagline = rng.pick(kTaglines);
    const std::string note = rng.pick(kNotes);
    // name is the title before add makes it unique, so a renamed duplicate keeps the plain title
    // in its text.
    std::string text = name + "\n" + tagline + "\nCategory: " + kCategoryNames[category - 1] + ". " + note;
    if (rng.next() % 3 == 0)
        text += "\nPlease rate and comment after downloading.";
    return text;
}

void fillCounters(Rng &rng, NewTorrent &t)
{
    // The conditional evaluates the test before between, so the draws keep a fixed order; about
    // one torrent in six gets no votes.
    t.votes = rng.next() % 6 == 0 ? 0 : rng.between(1, 240);
    const std::int64_t lean = rng.between(0, 4); // some torrents are loved, some are not
    t.ratingSum = 0;
    for (std::int64_t i = 0; i < t.votes; ++i)
        t.ratingSum += std::clamp<std::int64_t>(1 + lean + rng.between(-1, 1), 1, 5);
    t.hits = rng.between(0, 40000);
    t.views = t.hits + rng.between(0, 90000);
}

// Hand-written entry; its counters are still drawn by fillCounters when it is added.
struct Fixed {
    const char *title;
    int category;
    std::int64_t size;
    const char *description;
};

// Names with Windows-1252 letters and awkward characters, the size extremes and the values where
// a size display changes unit, so clients can be tested against the catalogue as shipped.
const Fixed kFixed[] = {
    {"Café Crème Sessions", 2, 412 * kMiB, "Smooth café jazz, recorded live.\nEncoded from the masters."},
    {"Garçon de Café", 1, 1400 * kMiB,
     "A waiter, a café and one long summer.\nFrançais, sous-titres English."},
    {"Façade Restoration Guide", 10, 38 * kMiB, "Stone, brick and stucco façades.\nWith drawings."},
    {"Crème Brûlée & Other Desserts", 10, 23 * kMiB, "Forty desserts, step by step.\nPhotos of each one."},
    {"Tiny Note", 6, 7, "Seven bytes. Still a torrent."},
    {"Three Bytes", 6, 3, "The smallest thing here."},
    {"Sound Bank Edge A", 6, 1023999, "Just under a thousand KiB."},
    {"Sound Bank Edge B", 6, 1024000, "Exactly a thousand KiB."},
    {"Disk Image Edge C", 5, 1073741824, "Exactly one GiB."},
    {"Archive Edge D", 6, 1073741824000, "A thousand GiB."},
    {"Sky Survey Mosaic", 7, 1 * kTiB, "One TiB of stitched night-sky frames.\nFITS format."},
    {"Complete Broadcast Archive 1990-2009", 3, 3 * kTiB / 2,
     "Twenty years of broadcasts.\nIndexed by date."},
    {"Planetary Survey Raw Data", 6, 4 * kTiB + 123456789,
     "Raw instrument data, four TiB and change.\nRead the notes first."},
    {"50% Off: Ads & Jingles \"Best of\"", 2, 77 * kMiB, "Punctuation in a name: % & \" : ; ' = ?"},
};

std::string pieceHashes(const std::string &name, std::int64_t pieces)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(pieces) * 20);
    for (std::int64_t i = 0; i < pieces; ++i) {
        // Hashing name and piece index gives a different hash for each piece of a torrent.
        const auto h = sha1("tarnwell-demo-piece\n" + name + "\n" + std::to_string(i));
        out.append(reinterpret_cast<const char *>(h.data()), h.size());
    }
    return out;
}

std::string torrentBytes(const std::string &name, std::int64_t length, std::int64_t pieceLength)
{
    // Ceiling division with at least one piece: 40000 bytes at 16 KiB pieces gives 3, zero bytes
    // gives 1.
    const std::int64_t pieces = std::max<std::int64_t>(1, (length + pieceLength - 1) / pieceLength);
    BDict info;
    info["name"] = BValue{name};
    info["length"] = BValue{length};
    info["piece length"] = BValue{pieceLength};
    info["pieces"] = BValue{pieceHashes(name, pieces)};
    BDict root;
    root["info"] = BValue{std::move(info)};
    root["created by"] = BValue{std::string("tarnwell-catalog-server")};
    root["creation date"] = BValue{std::int64_t{1262304000}};
    root["comment"] = BValue{std::string("Sample torrent of the Tarnwell demo catalogue")};
    return bencode(BValue{std::move(root)});
}

} // namespace

std::vector<NewTorrent> seedCatalogue()
{
    // One generator serves the whole loop, so any change to the number or order of draws shifts
    // every later entry.
    Rng rng(0x7A2E11C0FFEEull);
    std::vector<NewTorrent> out;
    std::set<std::string> used;
    auto add = [&](NewTorrent t) {
        std::string base = t.title;
        // A taken title gets " Vol. 2", then " Vol. 3" and so on, always added to base, never
        // stacked.
        for (int n = 2; !used.insert(t.title).second; ++n)
            t.title = base + " Vol. " + std::to_string(n);
        t.addedBy = kSampleAuthor;
        out.push_back(std::move(t));
    };
    // Thirty of each category, interleaved so every page mixes categories.
    for (int round = 0; round < 30; ++round) {
        for (int category = 1; category <= kCategoryCount; ++category) {
            NewTorrent t;
            t.category = category;
            t.title = title(rng, category);
            t.sizeBytes = sizeFor(rng, category);
            t.description = description(rng, t.title, category);
            fillCounters(rng, t);
            add(std::move(t));
        }
        // Spread the fixed entries over the catalogue instead of bunching them on one page.
        if (round < static_cast<int>(std::size(kFixed))) {
            const Fixed &f = kFixed[round];
            NewTorrent t;
            t.title = f.title;
            t.category = f.category;
            t.sizeBytes = f.size;
            t.description = f.description;
            // Drawing counters here also moves the generator on for later rounds.
            fillCounters(rng, t);
            add(std::move(t));
        }
    }
    // Newest first on the first page: the fixed entries with awkward names come early there.
    std::reverse(out.begin(), out.end());
    return out;
}

std::string makeTorrentFile(const std::string &name, std::int64_t length)
{
    std::int64_t pieceLength = 16 * kKiB;
    // Doubles from 16 KiB until there are at most 2048 pieces or it reaches 1 GiB: 1 GiB of
    // content stops at 512 KiB pieces, 2048 of them.
    while (pieceLength < 1 * kGiB && length / pieceLength > 2048)
        pieceLength *= 2;
    return torrentBytes(name, length, pieceLength);
}

std::string makeLargeTorrentFile(const std::string &name, std::size_t approxFileBytes,
                                 std::int64_t &contentLength)
{
    constexpr std::int64_t kPieceLength = 16 * kKiB;
    // One 20-byte hash per piece: 1 MiB asks for 52428 pieces and a length of 52428 × 16 KiB.
    const std::int64_t pieces = std::max<std::int64_t>(1, static_cast<std::int64_t>(approxFileBytes / 20));
    contentLength = pieces * kPieceLength;
    return torrentBytes(name, contentLength, kPieceLength);
}

} // namespace tarnwell::server

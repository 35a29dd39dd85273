/*
 * Checks the patch reader against byte strings built by hand or with the fixtures' patchBytes,
 * which lays out each entry's counted folder text, file name and size text before all the
 * contents. Most tests pass a whole header through readPatchHeader and check the version, the
 * entries and contentOffset, the first byte after the header. Failing reads are checked for their
 * error kind and for the words in the message that name the field or entry. The folder-text,
 * size-text and Windows-1252 helpers are also tested on their own.
 */
#include "patch/patch_reader.h"

#include "patch_fixtures.h"

#include <gtest/gtest.h>

namespace tarnwell::patch {
namespace {

using testing::asBytes;
using testing::patchBytes;
using testing::RawEntry;

// The format's own example: version 1.3, one two-byte file x.txt for the subfolder tools.
TEST(PatchReader, ReadsTheFormatExample)
{
    // The literal is split after each hex escape because an escape takes every hex digit that
    // follows it, so "\x031.3" would be a single escape.
    const std::string bytes("\x03"
                            "1.3"
                            "\x01"
                            "\x06\\tools"
                            "\x05x.txt"
                            "\x01"
                            "2"
                            "ok",
                            22);
    const auto header = readPatchHeader(asBytes(bytes));
    ASSERT_TRUE(header) << header.error().message;
    EXPECT_EQ(header->version, "1.3");
    ASSERT_EQ(header->entries.size(), 1u);
    EXPECT_EQ(header->entries[0], (PatchEntry{"tools", "x.txt", 2}));
    // The offset is 4 for the version, 1 for the count, 7 for the folder text, 6 for the file name
    // and 2 for the size text, which gives 20; the two content bytes follow.
    EXPECT_EQ(header->contentOffset, 20u);
    EXPECT_EQ(bytes.substr(header->contentOffset), "ok");
}

TEST(PatchReader, ContentOffsetSkipsEveryEntryAndIgnoresTrailingBytes)
{
    // The second entry's empty size text makes patchBytes write "3", the length of "<p>". Its
    // folder text keeps only "help", the part after the backslash.
    const std::string bytes = patchBytes(
        "2.0", {{"\\tools", "empty.bin", "0", ""}, {"x\\help", "web.htm", "", "<p>"}}, "TRAILING GARBAGE");
    const auto header = readPatchHeader(asBytes(bytes));
    ASSERT_TRUE(header) << header.error().message;
    ASSERT_EQ(header->entries.size(), 2u);
    EXPECT_EQ(header->entries[0].size, 0);
    EXPECT_EQ(header->entries[1], (PatchEntry{"help", "web.htm", 3}));
    // A zero-size entry carries no bytes: the next content starts at once.
    EXPECT_EQ(bytes.substr(header->contentOffset, 3), "<p>");
}

TEST(PatchReader, CountZeroGivesNoEntries)
{
    // The bytes are the counted version (4 bytes) and a zero count, so contentOffset 5 is the
    // whole input.
    const std::string bytes = patchBytes("1.1", {});
    const auto header = readPatchHeader(asBytes(bytes));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->version, "1.1");
    EXPECT_TRUE(header->entries.empty());
    EXPECT_EQ(header->contentOffset, bytes.size());
}

TEST(PatchReader, VersionOnlyStopsBeforeAMalformedRest)
{
    // Count 3 with nothing after it: a whole read fails, a version-only read does not look.
    const std::string bytes = std::string("\x03"
                                          "1.4"
                                          "\x03",
                                          5);
    // The offset is 4: past the counted version and before the count byte, which a version-only
    // read never reaches.
    const auto versionOnly = readPatchHeader(asBytes(bytes), HeaderScope::VersionOnly);
    ASSERT_TRUE(versionOnly);
    EXPECT_EQ(versionOnly->version, "1.4");
    EXPECT_TRUE(versionOnly->entries.empty());
    EXPECT_EQ(versionOnly->contentOffset, 4u);
    EXPECT_FALSE(readPatchHeader(asBytes(bytes)));
}

TEST(PatchReader, FolderIsTheLastPieceOfTheFolderText)
{
    // Only a backslash splits pieces. Text with no backslash, or with a trailing one, gives an
    // empty folder, a forward slash is not a separator, and ".." is passed through as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"\\tools", "tools"}, {"C:\\build\\tools", "tools"},
        {"Tarnwell", ""},     {"C:\\Tarnwell\\", ""},
        {"a\\b", "b"},        {"", ""},
        {"\\..", ".."},       {"a/b", ""},
    };
    for (const auto &[text, folder] : cases)
        EXPECT_EQ(folderFromText(text), folder) << "folder text \"" << text << "\"";
}

TEST(PatchReader, SizeTextAcceptsDigitsWithSignAndBlanks)
{
    // Blanks around the number, one sign and any number of leading zeros are all accepted, and
    // both int32 limits fit exactly.
    const std::pair<std::string, std::int32_t> good[] = {
        {"2", 2},
        {"0", 0},
        {"007", 7},
        {" 12 ", 12},
        {"+5", 5},
        {"-3", -3},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"000000000000000000042", 42},
    };
    for (const auto &[text, value] : good) {
        const auto size = parseSizeText(text);
        ASSERT_TRUE(size) << "\"" << text << "\": " << size.error().message;
        EXPECT_EQ(*size, value) << "\"" << text << "\"";
    }
}

TEST(PatchReader, SizeTextRejectsNonNumbersAndOverflow)
{
    // Overflow gives "out of range" and every other rejection gives "not a number". A tab is not
    // taken as a blank, and neither is a blank between the sign and the digits.
    const std::pair<std::string, const char *> bad[] = {
        {"", "not a number"},
        {" ", "not a number"},
        {"-", "not a number"},
        {"12a", "not a number"},
        {"1 2", "not a number"},
        {"0x10", "not a number"},
        {"1e3", "not a number"},
        {"- 2", "not a number"},
        {"\t5", "not a number"},
        {"+-1", "not a number"},
        {"2147483648", "out of range"},
        {"-2147483649", "out of range"},
        {"99999999999999999999", "out of range"},
    };
    for (const auto &[text, why] : bad) {
        const auto size = parseSizeText(text);
        ASSERT_FALSE(size) << "\"" << text << "\" read as " << *size;
        EXPECT_EQ(size.error().kind, PatchErrorKind::BadSize) << text;
        EXPECT_NE(size.error().message.find(why), std::string::npos) << size.error().message;
    }
}

TEST(PatchReader, BadSizeTextIsAReadingFailureNamingTheEntry)
{
    // The first entry reads cleanly, so the error must name the second entry, which shows the
    // count starts at 1.
    const std::string bytes = patchBytes("1.3", {{"\\tools", "a", "1", "x"}, {"\\tools", "b", "12k", ""}});
    const auto header = readPatchHeader(asBytes(bytes));
    ASSERT_FALSE(header);
    EXPECT_EQ(header.error().kind, PatchErrorKind::BadSize);
    EXPECT_NE(header.error().message.find("entry 2"), std::string::npos) << header.error().message;
}

TEST(PatchReader, NegativeSizeIsReadForTheApplyToRefuse)
{
    // A sign is legal size text, so the reader accepts -1 as a size instead of failing.
    const auto header = readPatchHeader(asBytes(patchBytes("1.3", {{"\\tools", "a", "-1", ""}})));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->entries[0].size, -1);
}

TEST(PatchReader, NamesAreKeptUnchangedForTheApplyToCheck)
{
    // A file name with "..", a slash or a backslash comes through byte for byte.
    const auto header = readPatchHeader(
        asBytes(patchBytes("1.3", {{"x", "..", "0", ""}, {"x", "a/b", "0", ""}, {"x", "c\\d", "0", ""}})));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->entries[0].fileName, "..");
    EXPECT_EQ(header->entries[1].fileName, "a/b");
    EXPECT_EQ(header->entries[2].fileName, "c\\d");
}

// Every proper prefix of a two-entry header ends inside some field: each must be reported as
// a truncation, naming the field it cut, and never read past the end (ASan watches this).
TEST(PatchReader, TruncationAtEveryByteIsAReadingFailure)
{
    // Header layout by offset: count at 4, entry 1 folder length at 5, file name length at 12,
    // size length at 18, entry 2 folder length at 20. Its last size byte is at 35, which gives
    // headerLength 36.
    const std::string whole =
        patchBytes("1.3", {{"\\tools", "x.txt", "2", "ok"}, {"\\help", "web.htm", "1", "!"}});
    const auto full = readPatchHeader(asBytes(whole));
    ASSERT_TRUE(full);
    const std::size_t headerLength = full->contentOffset;

    for (std::size_t cut = 0; cut < headerLength; ++cut) {
        // A copy of exactly `cut` bytes, so reading one byte too far is a sanitizer error.
        const std::vector<unsigned char> prefix(whole.begin(),
                                                whole.begin() + static_cast<std::ptrdiff_t>(cut));
        const auto header = readPatchHeader(prefix);
        ASSERT_FALSE(header) << "prefix of " << cut << " bytes";
        EXPECT_EQ(header.error().kind, PatchErrorKind::Truncated) << cut;
    }

    const std::pair<std::size_t, const char *> named[] = {
        {0, "length of the version"},
        {2, "inside the version"},
        {4, "entry count"},
        {5, "length of the folder text of entry 1"},
        {8, "inside the folder text of entry 1"},
        {13, "file name of entry 1"},
        {18, "length of the size text of entry 1"},
        {21, "folder text of entry 2"},
        {headerLength - 1, "inside the size text of entry 2"},
    };
    for (const auto &[cut, text] : named) {
        const auto header = readPatchHeader(asBytes(whole.substr(0, cut)));
        ASSERT_FALSE(header);
        EXPECT_NE(header.error().message.find(text), std::string::npos)
            << "cut " << cut << ": " << header.error().message;
    }
}

TEST(PatchReader, CountLargerThanTheEntriesPresentIsTruncated)
{
    std::string bytes = patchBytes("1.3", {{"\\tools", "x.txt", "2", ""}});
    // Byte 4 is the count, right after the one-byte length and the three-byte version. Entry 2 is
    // the first one missing, so the error names it.
    bytes[4] = 3; // claims three entries, carries one
    const auto header = readPatchHeader(asBytes(bytes));
    ASSERT_FALSE(header);
    EXPECT_EQ(header.error().kind, PatchErrorKind::Truncated);
    EXPECT_NE(header.error().message.find("entry 2"), std::string::npos) << header.error().message;
}

TEST(PatchReader, LongestPossibleHeaderFitsTheHeaderBound)
{
    // Every field is at its one-byte limit of 255: 256 bytes of version, 1 of count, and 255
    // entries of 3 × 256 bytes, 196097 in all. The size text is 254 zeros and a 1, which reads as
    // size 1.
    const std::string t255(255, 'n');
    std::vector<RawEntry> entries(255, RawEntry{t255, t255, std::string(254, '0') + "1", ""});
    const std::string bytes = patchBytes(t255, entries);
    const auto header = readPatchHeader(asBytes(bytes));
    ASSERT_TRUE(header) << header.error().message;
    EXPECT_EQ(header->entries.size(), 255u);
    EXPECT_EQ(header->contentOffset, kMaxHeaderBytes);
}

TEST(PatchReader, Windows1252NamesBecomeUtf8)
{
    // ASCII bytes pass unchanged. 0xE9 becomes a two-byte sequence, and 0x80 and 0x99 lie in the
    // range where Windows-1252 has its own characters, so each becomes a three-byte sequence.
    EXPECT_EQ(windows1252ToUtf8("plain"), "plain");
    EXPECT_EQ(windows1252ToUtf8("caf\xE9"), "caf\xC3\xA9");                 // é
    EXPECT_EQ(windows1252ToUtf8("\x80 \x99"), "\xE2\x82\xAC \xE2\x84\xA2"); // € ™
}

} // namespace
} // namespace tarnwell::patch

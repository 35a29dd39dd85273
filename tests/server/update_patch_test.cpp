// tarnwell-mkpatch and the patch the server publishes: the bytes of the format, the detached
// signature, and what /tarnfold/update.php and /update/ answer.

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "demo_server_process.h"
#include "run_program.h"

namespace tarnwell::testing {
namespace {
namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path &path, const std::string &bytes)
{
    // Parent folders are created first, so tests can write nested paths such as tree/tools/engine.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Decodes the hex public key into a string of crypto_sign_PUBLICKEYBYTES bytes, and the
// expectation fails if the hex yields any other length.
std::string publicKey()
{
    std::ifstream in(std::string(TARNWELL_TEST_KEY_DIR) + "/update-test-key.pub.hex");
    std::string hex;
    in >> hex;
    std::string key(crypto_sign_PUBLICKEYBYTES, '\0');
    std::size_t len = 0;
    sodium_hex2bin(reinterpret_cast<unsigned char *>(key.data()), key.size(), hex.data(), hex.size(), nullptr,
                   &len, nullptr);
    EXPECT_EQ(len, key.size());
    return key;
}

// The size test rejects a wrongly sized signature before libsodium reads crypto_sign_BYTES from
// it; crypto_sign_verify_detached returns 0 only for a valid signature.
bool verifies(const std::string &message, const std::string &signature)
{
    const std::string key = publicKey();
    return signature.size() == crypto_sign_BYTES &&
           crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.data()),
                                       reinterpret_cast<const unsigned char *>(message.data()),
                                       message.size(),
                                       reinterpret_cast<const unsigned char *>(key.data())) == 0;
}

// The secret key file handed to the tool; its public half is read by publicKey().
const std::string kSecretKey = std::string(TARNWELL_TEST_KEY_DIR) + "/update-test-key.sec.hex";

class MkPatch : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // libsodium must be initialised before use; sodium_init returns 1 when already initialised
        // and -1 on failure, hence >= 0.
        ASSERT_GE(sodium_init(), 0);
        char pattern[] = "/tmp/tarnwell-mkpatch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    ProgramRun mkpatch(std::vector<std::string> args)
    {
        // The binary goes first as argv[0], which is also the path runProgram spawns.
        args.insert(args.begin(), TARNWELL_MKPATCH_BINARY);
        return runProgram(args);
    }
    fs::path dir_;
};

// Version 1.3 with one two-byte file x.txt for the tools folder.
TEST_F(MkPatch, WritesTheFormatByteForByteAndSignsIt)
{
    writeFile(dir_ / "x.txt", "ok");
    const auto out = (dir_ / "Tarnwell.upd").string();
    const auto run = mkpatch({"--version", "1.3", "--key", kSecretKey, "--out", out, "--folder-text",
                              "\\tools", (dir_ / "x.txt").string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string patch = readAll(out);
    // Every string is one length byte followed by its bytes: 0x03 "1.3", then 0x01 for one file,
    // 0x06 "\tools", 0x05 "x.txt", the size as text 0x01 "2", and last the content "ok". The
    // literals are split because "\x031" would be read as a single hex escape.
    EXPECT_EQ(patch, std::string("\x03"
                                 "1.3"
                                 "\x01"
                                 "\x06"
                                 "\\tools"
                                 "\x05"
                                 "x.txt"
                                 "\x01"
                                 "2"
                                 "ok"));
    const std::string sig = readAll(out + ".sig");
    // A detached Ed25519 signature is 64 bytes.
    EXPECT_EQ(sig.size(), 64u);
    EXPECT_TRUE(verifies(patch, sig));
    // Flipping the lowest bit of any single byte must break the signature, so every byte of the
    // patch is covered by it.
    for (std::size_t i = 0; i < patch.size(); ++i) {
        std::string tampered = patch;
        tampered[i] ^= 0x01;
        EXPECT_FALSE(verifies(tampered, sig)) << "byte " << i;
    }
}

// A --folder-text value applies only to files named after it: a gets the default ".", while empty
// and b both get \help.
TEST_F(MkPatch, FolderTextAppliesToTheFilesAfterIt)
{
    writeFile(dir_ / "a", "AAA");
    writeFile(dir_ / "empty", "");
    writeFile(dir_ / "b", "B");
    const auto out = (dir_ / "p.upd").string();
    const auto run = mkpatch({"--version", "2.0", "--key", kSecretKey, "--out", out, (dir_ / "a").string(),
                              "--folder-text", "\\help", (dir_ / "empty").string(), (dir_ / "b").string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Here the count is 3, the sizes are "3", "0" and "1", and all contents follow the headers in
    // the same order: "AAA", nothing, "B".
    EXPECT_EQ(readAll(out), std::string("\x03"
                                        "2.0"
                                        "\x03") +
                                "\x01."
                                "\x01"
                                "a"
                                "\x01"
                                "3" +
                                "\x05\\help"
                                "\x05"
                                "empty"
                                "\x01"
                                "0" +
                                "\x05\\help"
                                "\x01"
                                "b"
                                "\x01"
                                "1" +
                                "AAA" + "B");
}

// Top-level files first, then each subfolder; names in Windows-1252.
TEST_F(MkPatch, FolderModeTakesOneLevelOfSubfolders)
{
    const fs::path tree = dir_ / "tree";
    writeFile(tree / "Tarnwell", "bin");
    // The name is written in UTF-8, C3 A9 for é, and must appear in the patch as the single
    // Windows-1252 byte E9, so its length byte is 8.
    writeFile(tree / "caf\xC3\xA9.txt", "c");
    writeFile(tree / "tools" / "engine", "eng");
    writeFile(tree / "help" / "web.htm", "<p>");
    const auto out = (dir_ / "Tarnwell.upd").string();
    const auto run =
        mkpatch({"--version", "1.1", "--key", kSecretKey, "--out", out, "--folder", tree.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Four files: the two top-level ones with folder ".", then help's file, then tools' file.
    // Their contents follow in that same order.
    EXPECT_EQ(readAll(out), std::string("\x03"
                                        "1.1"
                                        "\x04") +
                                "\x01."
                                "\x08"
                                "Tarnwell"
                                "\x01"
                                "3" +
                                "\x01."
                                "\x08"
                                "caf\xE9.txt"
                                "\x01"
                                "1" +
                                "\x05\\help"
                                "\x07"
                                "web.htm"
                                "\x01"
                                "3" +
                                "\x06\\tools"
                                "\x06"
                                "engine"
                                "\x01"
                                "3" +
                                "bin"
                                "c"
                                "<p>"
                                "eng");
    EXPECT_TRUE(verifies(readAll(out), readAll(out + ".sig")));
}

TEST_F(MkPatch, RefusesWhatTheFormatCannotCarry)
{
    writeFile(dir_ / "deep" / "tools" / "sub" / "x", "x");
    writeFile(dir_ / "x", "x");
    const auto out = (dir_ / "bad.upd").string();
    struct Case {
        const char *name;
        std::string version;
        std::vector<std::string> args;
    };
    // 256 bytes is one more than a single length byte can express.
    const std::string longText(256, 'v');
    const std::vector<Case> cases = {
        {"two levels of folders", "1.1", {"--folder", (dir_ / "deep").string()}},
        {"version over 255 bytes", longText, {(dir_ / "x").string()}},
        {"missing input file", "1.1", {(dir_ / "nothing").string()}},
        {"folder text over 255 bytes", "1.1", {"--folder-text", longText, (dir_ / "x").string()}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--version", c.version, "--key", kSecretKey, "--out", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = mkpatch(args);
        EXPECT_NE(run.exitCode, 0) << c.name;
        // A refused run must leave no output file behind.
        EXPECT_FALSE(fs::exists(out)) << c.name;
    }
    // A key file holding only "abcd" must also make the tool fail without writing output.
    writeFile(dir_ / "bad.key", "abcd");
    EXPECT_NE(
        mkpatch({"--version", "1", "--key", (dir_ / "bad.key").string(), "--out", out, (dir_ / "x").string()})
            .exitCode,
        0);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(MkPatch, TheServerPublishesThePatchItsSignatureAndTheVersion)
{
    // The content holds CR LF, a control byte and 0xFF, so any change to the bytes on the way out
    // would show.
    writeFile(dir_ / "x.txt", "new contents\r\n\x01\xff");
    const auto out = (dir_ / "Tarnwell.upd").string();
    ASSERT_EQ(
        mkpatch({"--version", "1.1", "--key", kSecretKey, "--out", out, (dir_ / "x.txt").string()}).exitCode,
        0);

    // The server is given the version to announce and the patch file, whose .sig neighbour it
    // publishes too.
    DemoServerProcess server({"--no-seed", "--update-version", "1.1", "--update-patch", out});
    EXPECT_EQ(server.get("/tarnfold/update.php").body, "1.1\rTarnwell.upd\r");
    const auto patch = server.get("/update/Tarnwell.upd");
    const auto sig = server.get("/update/Tarnwell.upd.sig");
    ASSERT_EQ(patch.status, 200);
    ASSERT_EQ(sig.status, 200);
    EXPECT_EQ(patch.body, readAll(out));
    EXPECT_EQ(sig.body, readAll(out + ".sig"));
    // The served pair must verify on its own, apart from the files on disk.
    EXPECT_TRUE(verifies(patch.body, sig.body));
    // The published copy lives in the data folder: replacing the original changes nothing served.
    writeFile(out, "changed");
    // Fetching again after the overwrite must still return the bytes served before.
    EXPECT_EQ(server.get("/update/Tarnwell.upd").body, patch.body);
    // Near misses of the published names, the bare folder and a doubled suffix must each get 404.
    for (const char *other :
         {"/update/Tarnwell.up", "/update/x.txt", "/update/", "/update/Tarnwell.upd.sig.sig"})
        EXPECT_EQ(server.get(other).status, 404) << other;
}

TEST_F(MkPatch, APatchNameOtherThanTheDefaultIsAnnounced)
{
    writeFile(dir_ / "x.txt", "x");
    const auto out = (dir_ / "patch-2.0.upd").string();
    ASSERT_EQ(
        mkpatch({"--version", "2.0", "--key", kSecretKey, "--out", out, (dir_ / "x.txt").string()}).exitCode,
        0);
    DemoServerProcess server({"--no-seed", "--update-version", "2.0", "--update-patch", out});
    // update.php announces the file name of the --update-patch path, and only that name is served.
    EXPECT_EQ(server.get("/tarnfold/update.php").body, "2.0\rpatch-2.0.upd\r");
    EXPECT_EQ(server.get("/update/patch-2.0.upd").body, readAll(out));
    EXPECT_EQ(server.get("/update/Tarnwell.upd").status, 404);
}

} // namespace
} // namespace tarnwell::testing

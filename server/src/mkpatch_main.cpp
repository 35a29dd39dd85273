// tarnwell-mkpatch: writes a signed update patch for the demo catalogue server to publish.

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "patch_writer.h"
#include "text_codec.h"

namespace fs = std::filesystem;
using tarnwell::server::PatchFile;

namespace {

constexpr char kUsage[] =
    "usage: tarnwell-mkpatch --version TEXT --key SECRET.hex --out FILE\n"
    "                        ([--folder-text TEXT] FILE... | --folder DIR)\n"
    "Writes the patch to FILE and its Ed25519 signature to FILE.sig.\n"
    "--folder-text applies to the files after it (default \".\", the installation folder;\n"
    "\"\\tools\" for the tools folder). --folder takes the files of DIR: top-level files go\n"
    "to the installation folder, files of a subfolder X to \"\\X\".\n";

// Every refusal, of the command line or of the inputs, ends with exit status 1 through here.
int fail(const std::string &problem)
{
    std::cerr << "tarnwell-mkpatch: " << problem << "\n";
    return 1;
}

// Written aside and renamed, so a failed run never leaves half a patch where the server looks.
bool writeWhole(const fs::path &target, const std::string &bytes)
{
    // The temporary name is the target plus ".part", so out.patch is written as out.patch.part
    // first.
    const fs::path temp = target.string() + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // Checked after close, so an error that only shows when the last buffered bytes are
        // written still counts.
        if (!out)
            return false;
    }
    std::error_code ec;
    // rename puts the finished file in place in one step and replaces an older file of that name.
    fs::rename(temp, target, ec);
    return !ec;
}

} // namespace

int main(int argc, char **argv)
{
    std::string version, keyPath, outPath, folder;
    bool versionGiven = false;
    std::string folderText = tarnwell::server::kTopFolderText;
    // Each file takes the folder text in force where it appears: in "a --folder-text \tools b", a
    // goes to the installation folder and b to \tools.
    std::vector<std::pair<std::string, std::string>> files; // folder text, path
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--version" || arg == "--key" || arg == "--out" || arg == "--folder-text" ||
            arg == "--folder") {
            const char *v = value();
            if (!v)
                return fail(arg + " needs a value\n" + kUsage);
            // versionGiven is kept apart from the text, so an empty --version "" still counts as
            // given.
            if (arg == "--version")
                version = v, versionGiven = true;
            if (arg == "--key")
                keyPath = v;
            if (arg == "--out")
                outPath = v;
            if (arg == "--folder-text")
                folderText = tarnwell::server::utf8ToCp1252(v);
            if (arg == "--folder")
                folder = v;
        } else if (arg.starts_with("--")) {
            return fail("unknown option " + arg + "\n" + kUsage);
        } else {
            files.emplace_back(folderText, arg);
        }
    }
    if (!versionGiven || keyPath.empty() || outPath.empty())
        return fail(std::string("missing option\n") + kUsage);
    if (!folder.empty() && !files.empty())
        return fail("give either --folder or files, not both");
    if (sodium_init() < 0)
        return fail("libsodium cannot start");

    std::string keyHex;
    {
        std::ifstream in(keyPath);
        // Reads only the first whitespace-separated word, so a trailing newline in the key file
        // does no harm.
        if (!(in >> keyHex))
            return fail("cannot read the key " + keyPath);
    }
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    std::size_t skLen = 0;
    // The hex must decode to exactly crypto_sign_SECRETKEYBYTES bytes, 128 hex digits for the
    // 64-byte key; a shorter or longer text is refused.
    if (sodium_hex2bin(sk, sizeof sk, keyHex.data(), keyHex.size(), nullptr, &skLen, nullptr) != 0 ||
        skLen != sizeof sk)
        return fail(keyPath + " does not hold a 64-byte Ed25519 secret key in hex");

    std::vector<PatchFile> entries;
    if (!folder.empty()) {
        auto scan = tarnwell::server::scanPatchFolder(folder);
        if (!scan.error.empty())
            return fail(scan.error);
        entries = std::move(scan.files);
    } else {
        for (const auto &[text, path] : files) {
            std::ifstream in(path, std::ios::binary);
            if (!in || !fs::is_regular_file(path))
                return fail("cannot read " + path);
            PatchFile f;
            f.folderText = text;
            // Only the last path component is kept, converted from UTF-8 to code page 1252:
            // dir/a.txt packs as a.txt.
            f.fileName = tarnwell::server::utf8ToCp1252(fs::path(path).filename().string());
            f.contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            entries.push_back(std::move(f));
        }
    }
    // The version text goes through the same conversion before it is built into the patch.
    const auto patch = tarnwell::server::buildPatch(tarnwell::server::utf8ToCp1252(version), entries);
    if (!patch.error.empty())
        return fail(patch.error);

    unsigned char sig[crypto_sign_BYTES];
    // Signs the exact patch bytes that are written below; the signature is kept in a file of its
    // own.
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char *>(patch.bytes.data()),
                         patch.bytes.size(), sk);
    // Check against the public half stored in the key, so a damaged key file is caught here.
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_ed25519_sk_to_pk(pk, sk);
    // The secret key is wiped as soon as its public half is derived; only pk is needed to verify.
    sodium_memzero(sk, sizeof sk);
    if (crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char *>(patch.bytes.data()),
                                    patch.bytes.size(), pk) != 0)
        return fail("the key does not verify its own signature; is the key file damaged?");

    if (!writeWhole(outPath, patch.bytes))
        return fail("cannot write " + outPath);
    // The .sig file holds the raw crypto_sign_BYTES signature bytes, not hex.
    if (!writeWhole(outPath + ".sig", std::string(reinterpret_cast<const char *>(sig), sizeof sig)))
        return fail("cannot write " + outPath + ".sig");
    std::cout << outPath << ": " << entries.size() << " file(s), " << patch.bytes.size()
              << " bytes, signed\n";
    return 0;
}

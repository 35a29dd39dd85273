// Helpers shared by the patch tests: building patch bytes, a scratch installation, signing.
#pragma once

#include "patch/patch_apply.h"
#include "patch/patch_file.h"
#include "patch/patch_reader.h"

#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tarnwell::patch::testing {

namespace fs = std::filesystem;

struct RawEntry {
    std::string folderText;
    std::string fileName;
    std::string sizeText; // empty: the content's length
    std::string content;
};

inline std::string counted(const std::string &text)
{
    return std::string(1, static_cast<char>(text.size())) + text;
}

// Patch bytes exactly as the format lays them out.
inline std::string patchBytes(const std::string &version, const std::vector<RawEntry> &entries,
                              const std::string &trailer = {})
{
    std::string out = counted(version);
    out += static_cast<char>(entries.size());
    for (const auto &e : entries)
        out += counted(e.folderText) + counted(e.fileName) +
               counted(e.sizeText.empty() ? std::to_string(e.content.size()) : e.sizeText);
    for (const auto &e : entries)
        out += e.content;
    return out + trailer;
}

inline std::span<const unsigned char> asBytes(const std::string &s)
{
    return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

inline void writeFile(const fs::path &p, const std::string &bytes)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
  public:
    ScratchDir()
    {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("tarnwell-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~ScratchDir()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path &path() const { return path_; }

  private:
    fs::path path_;
};

// Every file and folder below `root`: kind, permission bits and contents.
inline std::map<std::string, std::string> snapshot(const fs::path &root)
{
    std::map<std::string, std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        std::string v = std::to_string(st.st_mode) + ":";
        if (e.is_regular_file())
            v += readFile(e.path());
        out[fs::relative(e.path(), root).string()] = v;
    }
    return out;
}

inline std::string fromHex(const std::string &hex)
{
    std::string out(hex.size() / 2, '\0');
    size_t len = 0;
    sodium_hex2bin(reinterpret_cast<unsigned char *>(out.data()), out.size(), hex.data(), hex.size(), " \n",
                   &len, nullptr);
    out.resize(len);
    return out;
}

inline std::string testSecretKey()
{
    return fromHex(readFile(fs::path(TARNWELL_SOURCE_DIR) / "server/test-keys/update-test-key.sec.hex"));
}

inline std::string testPublicKeyHex()
{
    std::string hex = readFile(fs::path(TARNWELL_SOURCE_DIR) / "server/test-keys/update-test-key.pub.hex");
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == ' '))
        hex.pop_back();
    return hex;
}

// Detached Ed25519 signature of `message` with a 64-byte libsodium secret key.
inline std::string sign(const std::string &message, const std::string &secretKey)
{
    if (sodium_init() < 0)
        std::abort();
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.data()), message.size(),
                         reinterpret_cast<const unsigned char *>(secretKey.data()));
    return sig;
}

// A key pair that is not the compiled-in one: { secret key, public key hex }.
inline std::pair<std::string, std::string> otherKeyPair()
{
    if (sodium_init() < 0)
        std::abort();
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
    sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
    return {std::string(reinterpret_cast<char *>(sk), sizeof sk), hex};
}

// Sets or clears the immutable flag with chattr; false when the file system or tool cannot.
inline bool setImmutable(const fs::path &p, bool on)
{
    const std::string cmd = std::string("chattr ") + (on ? "+i" : "-i") + " '" + p.string() + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

// Applies the patch with a journal in a child process that SIGKILL ends at the given moment, as
// a crash or a power cut would: what is on disk then is what an interrupted apply leaves. True
// when the child ended there.
inline bool killApplyAt(const fs::path &patchFile, const fs::path &installDir, const fs::path &journalFile,
                        ApplyPhase phase, std::size_t index)
{
    const pid_t child = ::fork();
    if (child == 0) {
        auto file = PatchFile::open(patchFile);
        if (!file)
            ::_exit(2);
        auto header = file->readHeader();
        if (!header)
            ::_exit(2);
        ApplyOptions options;
        options.journalFile = journalFile;
        options.removePatch = true;
        options.beforeStep = [&](ApplyPhase p, std::size_t i) {
            if (p == phase && i == index)
                ::raise(SIGKILL);
        };
        (void)applyPatch(*file, *header, installDir, options);
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGKILL;
}

} // namespace tarnwell::patch::testing

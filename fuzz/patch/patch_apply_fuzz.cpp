// libFuzzer target for a whole patch, header, entries and contents, applied with its journal to
// a small installation that holds a link to a folder outside it: any bytes either change nothing
// at all or give every target the content of its last entry and leave nothing else behind, and
// the folder outside is never touched.
#include "../fuzz_check.h"
#include "patch/patch_apply.h"
#include "patch/patch_file.h"
#include "patch/patch_journal.h"
#include "patch/patch_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

using namespace tarnwell::patch;
namespace fs = std::filesystem;

namespace {

fs::path root;

fs::path inst()
{
    return root / "inst";
}

void writeFile(const fs::path &p, const std::string &bytes)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Kind and content of everything below `folder`, links not followed.
std::map<std::string, std::string> snapshot(const fs::path &folder)
{
    std::map<std::string, std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        out[e.path().lexically_relative(folder).string()] =
            std::to_string(st.st_mode) + ":" + (S_ISREG(st.st_mode) ? readFile(e.path()) : std::string());
    }
    return out;
}

void makeInstallation()
{
    fs::remove_all(inst());
    fs::create_directories(inst() / "help");
    fs::create_directories(inst() / "tools");
    fs::create_directories(inst() / "repository");
    writeFile(inst() / "Tarnwell", "old program");
    writeFile(inst() / "help" / "web.htm", "old help");
    writeFile(inst() / "tools" / "engine", "old engine");
    // The mode new files get, so that a replaced file and a new one look alike.
    for (const char *name : {"Tarnwell", "help/web.htm", "tools/engine"})
        fs::permissions(inst() / name, fs::perms(0644));
    fs::create_directory_symlink(root / "outside", inst() / "linked");
}

void setUp()
{
    // In memory where there is a tmpfs: the apply syncs, and runs thousands of times a second.
    const char *base = ::access("/dev/shm", W_OK) == 0
                           ? "/dev/shm"
                           : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    std::string pattern = std::string(base) + "/tarnwell-apply-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    root = pattern;
    fs::create_directories(root / "outside");
    writeFile(root / "outside" / "web.htm", "a file of someone else's");
    makeInstallation();
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(root, ec);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool kReady = (setUp(), true);
    (void)kReady;
    static const auto kOutsideBefore = snapshot(root / "outside");
    static const auto kInstBefore = snapshot(inst());

    const fs::path patchPath = root / "Tarnwell.upd";
    writeFile(patchPath, std::string(reinterpret_cast<const char *>(data), size));
    auto file = PatchFile::open(patchPath);
    FUZZ_CHECK(file);
    auto header = file->readHeader();
    if (!header)
        return 0;

    ApplyOptions options;
    options.journalFile = journalPathIn(inst() / "tools");
    options.recordVersion = [] { return true; };
    options.chunkBytes = 4096;
    const Status status = applyPatch(*file, *header, inst(), options);
    FUZZ_CHECK(snapshot(root / "outside") == kOutsideBefore);
    if (!status) {
        FUZZ_CHECK(snapshot(inst()) == kInstBefore);
        return 0;
    }

    // Every target holds the content of its last entry; everything else is as it was.
    auto expected = kInstBefore;
    std::uint64_t offset = header->contentOffset;
    for (const PatchEntry &e : header->entries) {
        const std::string folder = windows1252ToUtf8(e.folder), name = windows1252ToUtf8(e.fileName);
        const fs::path relative = folder.empty() ? fs::path(name) : fs::path(folder) / name;
        const auto at = reinterpret_cast<const char *>(data) + offset;
        expected[relative.string()] =
            std::to_string(S_IFREG | 0644) + ":" + std::string(at, static_cast<std::size_t>(e.size));
        offset += static_cast<std::uint64_t>(e.size);
    }
    FUZZ_CHECK(snapshot(inst()) == expected);
    makeInstallation();
    return 0;
}

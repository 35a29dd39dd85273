// libFuzzer target for the apply journal's reader: any bytes give a journal or an error (never a
// crash or a read past the end); a journal written out and read back is the same journal; and a
// journal's paths are only ever accepted where they name files of the installation, in folders
// reached without a link, whatever they spell (the installation below is the seeds' own).
#include "../fuzz_check.h"
#include "base/files.h"
#include "patch/install_folders.h"
#include "patch/patch_journal.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

using namespace tarnwell::patch;
namespace fs = std::filesystem;

namespace {

// A small installation at a fixed place, so that seeds can name its files: help/ and tools/,
// and "linked", a link to a folder outside it.
const fs::path kRoot = "/tmp/tarnwell-journal-fuzz";
const fs::path kInst = kRoot / "inst";

void makeInstallation()
{
    std::error_code ec;
    fs::create_directories(kInst / "help", ec);
    fs::create_directories(kInst / "tools", ec);
    fs::create_directories(kRoot / "outside", ec);
    fs::create_directory_symlink(kRoot / "outside", kInst / "linked", ec);
    std::ofstream(kInst / "Tarnwell") << "program";
}

bool sameJournal(const Journal &a, const Journal &b)
{
    if (a.mode != b.mode || a.version != b.version || a.patch != b.patch ||
        a.entries.size() != b.entries.size())
        return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const JournalEntry &x = a.entries[i], &y = b.entries[i];
        if (x.target != y.target || x.staged != y.staged || x.backup != y.backup || x.device != y.device ||
            x.inode != y.inode)
            return false;
    }
    return true;
}

// A folder of the installation that is no link.
bool isRealFolderOf(const std::string &folder)
{
    if (folder.empty())
        return true;
    struct stat st {};
    return tarnwell::base::isPlainFileName(folder) && ::lstat((kInst / folder).c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool kMade = (makeInstallation(), true);
    (void)kMade;
    auto read = parseJournal(std::string_view(reinterpret_cast<const char *>(data), size));
    if (!read) {
        FUZZ_CHECK(read.error().kind == PatchErrorKind::Unreadable);
        return 0;
    }
    auto again = parseJournal(journalText(*read));
    FUZZ_CHECK(again && sameJournal(*read, *again));

    auto folders = InstallFolders::open(kInst);
    FUZZ_CHECK(folders);
    const Journal original = *read;
    const fs::path patchFile = kInst / "tools" / "Tarnwell.upd";
    if (!placeJournal(*read, *folders, patchFile))
        return 0;
    for (std::size_t i = 0; i < read->entries.size(); ++i) {
        const JournalEntry &e = read->entries[i];
        FUZZ_CHECK(isRealFolderOf(e.folder));
        const fs::path folder = folders->pathOf(e.folder);
        // Where the journal's own spelling led is where the placed path is.
        FUZZ_CHECK(isSameFolder(original.entries[i].target.parent_path(), folder));
        FUZZ_CHECK(e.target.parent_path() == folder &&
                   tarnwell::base::isPlainFileName(e.target.filename().string()));
        FUZZ_CHECK(e.staged.parent_path() == folder && isApplyLeftoverName(e.staged.filename().string()));
        FUZZ_CHECK(e.backup.empty() ||
                   (e.backup.parent_path() == folder && isApplyLeftoverName(e.backup.filename().string())));
    }
    FUZZ_CHECK(read->patch.empty() || read->patch == patchFile);
    return 0;
}

/*
 * Opens the installation folder by path once, then opens each folder directly below it relative to
 * that descriptor and caches every descriptor by name, so later writes reach the same open folder.
 * When a folder below cannot be opened, folder() looks at the entry without following links to
 * tell a link, a missing entry and any other failure apart, and describeLink words where such a
 * link points. isSameFolder compares two paths by device and inode after following links.
 */
#include "patch/install_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace fs = std::filesystem;

namespace tarnwell::patch {

namespace {

// Where the link `name` in the installation leads, said for the user.
std::string describeLink(const fs::path &installDir, int rootFd, const std::string &name)
{
    // readlinkat does not add a terminating null, so the buffer is sized to PATH_MAX and then cut
    // to the returned length; a failed read (-1) leaves the target text empty.
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(rootFd, name.c_str(), text.data(), text.size());
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    std::string said = "folder " + base::quoted(installDir / name) + " is a link to " + base::quoted(text);

    // Both sides go through realpath so that canonical paths are compared; each result is a
    // malloc'd buffer freed below, and a null one is handled.
    char *root = ::realpath(installDir.c_str(), nullptr);
    char *resolved = ::realpath((installDir / name).c_str(), nullptr);
    if (!resolved) {
        said += ", which leads nowhere";
    } else {
        const std::string r = resolved, top = root ? root : "";
        // Inside means the resolved path is the root itself or starts with the root plus a slash,
        // so /opt/game2 is not taken for a child of /opt/game; a root of "/" already ends in the
        // separator.
        const bool inside = !top.empty() && (r == top || r.starts_with(top == "/" ? top : top + "/"));
        said += inside ? ", inside the installation; links are not followed" : ", out of the installation";
    }
    std::free(root);
    std::free(resolved);
    return said;
}

} // namespace

Expected<InstallFolders> InstallFolders::open(const fs::path &installDir)
{
    InstallFolders folders;
    folders.path_ = installDir;
    // O_DIRECTORY makes a path that is not a folder fail here, and O_CLOEXEC keeps the descriptor
    // out of child processes.
    folders.root_.reset(::open(installDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folders.root_.isValid())
        return PatchError{PatchErrorKind::MissingFolder,
                          base::systemError("cannot open the installation folder", installDir, errno)};
    return folders;
}

fs::path InstallFolders::pathOf(const std::string &name) const
{
    return name.empty() ? path_ : path_ / name;
}

Expected<int> InstallFolders::folder(const std::string &name)
{
    // The empty name is the installation folder itself, which is never stored in below_.
    if (name.empty())
        return root_.get();
    // A folder opened once is reused, so later calls for the same name get the same descriptor
    // even if the name on disk is swapped afterwards.
    if (const auto it = below_.find(name); it != below_.end())
        return it->second.get();
    if (!base::isPlainFileName(name))
        return PatchError{PatchErrorKind::UnsafeName, "folder \"" + name + "\" is not a plain name"};
    base::UniqueFd fd = base::openFolderAt(root_.get(), name);
    if (!fd.isValid()) {
        // errno is saved before fstatat can overwrite it.
        const int err = errno;
        struct stat st {};
        // The entry is examined without following links, so a link is reported as UnsafeLink
        // rather than as whatever it points to.
        if (::fstatat(root_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            return PatchError{PatchErrorKind::UnsafeLink, describeLink(path_, root_.get(), name)};
        if (err == ENOENT || err == ENOTDIR)
            return PatchError{PatchErrorKind::MissingFolder,
                              "folder " + base::quoted(pathOf(name)) +
                                  (err == ENOENT ? " does not exist" : " is not a folder")};
        return PatchError{PatchErrorKind::MissingFolder, base::systemError("cannot open", pathOf(name), err)};
    }
    // The raw number is read before the move, because below_ takes ownership and keeps the
    // descriptor open for the object's life.
    const int raw = fd.get();
    below_.emplace(name, std::move(fd));
    return raw;
}

bool isSameFolder(const fs::path &a, const fs::path &b)
{
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && S_ISDIR(sa.st_mode) &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace tarnwell::patch

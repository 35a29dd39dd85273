/*
 * Thin POSIX wrappers for whole-buffer writes, folder syncs, an owning descriptor type and name
 * checks. UniqueFd owns at most one descriptor and closes it on reset, reassignment or
 * destruction; syncFolder and openFolderAt hold their descriptors in it.
 */
#include "base/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tarnwell::base {

std::string quoted(const std::filesystem::path &p)
{
    return "\"" + p.string() + "\"";
}

std::string systemError(const std::string &what, const std::filesystem::path &p, int err)
{
    return what + " " + quoted(p) + ": " + std::strerror(err);
}

bool writeAll(int fd, const void *data, std::size_t count)
{
    const char *next = static_cast<const char *>(data);
    while (count > 0) {
        const ssize_t put = ::write(fd, next, count);
        // A partial write only advances next. A signal before any byte is written retries, and a
        // write of zero bytes counts as failure, so the loop cannot spin.
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        next += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

void syncFolder(const std::filesystem::path &folder)
{
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isValid())
        syncFolder(fd.get());
}

bool syncFolder(int folderFd)
{
    return ::fsync(folderFd) == 0;
}

UniqueFd::~UniqueFd()
{
    reset();
}

UniqueFd::UniqueFd(UniqueFd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    // Self-move is skipped, since reset would close the very descriptor it is about to keep.
    if (this != &other)
        reset(std::exchange(other.fd_, -1));
    return *this;
}

void UniqueFd::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

UniqueFd openFolderAt(int dirFd, const std::string &name)
{
    return UniqueFd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool isPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The length 3 keeps the NUL in the set; a literal on its own would end at that NUL.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

} // namespace tarnwell::base

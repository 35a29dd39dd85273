#include "base/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool isPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

} // namespace tarnwell::base

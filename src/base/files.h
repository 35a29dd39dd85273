// The few POSIX helpers the applier, its journal and the client share: whole writes, folder syncs,
// folders opened without following links, file-name safety and the text of a failed system call.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwell::base {

std::string quoted(const std::filesystem::path &p);
// what + the quoted path + the system's reason for err.
std::string systemError(const std::string &what, const std::filesystem::path &p, int err);
// Writes all count bytes, going on after a signal; false on any failure.
bool writeAll(int fd, const void *data, std::size_t count);
// A rename in folder survives a crash once this returns.
void syncFolder(const std::filesystem::path &folder);
// The same through a descriptor of the folder; false when the flush failed.
bool syncFolder(int folderFd);

// A descriptor that is closed with its owner.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd &&other) noexcept;
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return fd_; }
    bool isValid() const { return fd_ >= 0; }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Opens the folder `name` of the folder `dirFd` for reading and syncing, never through a link:
// a link there fails with ELOOP, anything else that is no folder with ENOTDIR (errno says which).
UniqueFd openFolderAt(int dirFd, const std::string &name);

// A name from outside (a server's file name, a patch entry) that may name a file in one of our
// folders and stays there: not "", "." or "..", and no "/", "\" or NUL.
bool isPlainFileName(std::string_view name);

} // namespace tarnwell::base

// The few POSIX helpers the applier and its journal share: whole writes, folder syncs and the
// text of a failed system call.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace tarnwell::patch {

std::string quoted(const std::filesystem::path &p);
// what + the quoted path + the system's reason for err.
std::string systemError(const std::string &what, const std::filesystem::path &p, int err);
// Writes all count bytes, going on after a signal; false on any failure.
bool writeAll(int fd, const void *data, std::size_t count);
// A rename in folder survives a crash once this returns.
void syncFolder(const std::filesystem::path &folder);

} // namespace tarnwell::patch

// The few POSIX helpers the applier, its journal and the client's stored files share: whole
// writes, folder syncs, file-name safety and the text of a failed system call.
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

// A name from outside (a server's file name, a patch entry) that may name a file in one of our
// folders and stays there: not "", "." or "..", and no "/", "\" or NUL.
bool isPlainFileName(std::string_view name);

} // namespace tarnwell::base

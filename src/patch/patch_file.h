#pragma once

#include "patch/patch_error.h"
#include "patch/patch_reader.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tarnwell::patch {

// The patch file opened for reading, from the signature check to the last content byte.
// Contents are read from this one descriptor, so what was verified is what gets applied.
class PatchFile {
  public:
    PatchFile() = default;
    ~PatchFile();
    PatchFile(PatchFile &&other) noexcept;
    PatchFile &operator=(PatchFile &&other) noexcept;
    PatchFile(const PatchFile &) = delete;
    PatchFile &operator=(const PatchFile &) = delete;

    static Expected<PatchFile> open(const std::filesystem::path &path);

    bool isOpen() const { return fd_ >= 0; }
    std::uint64_t size() const { return size_; }
    const std::filesystem::path &path() const { return path_; }
    void close();

    // Checks the detached Ed25519 signature (64 raw bytes in `signaturePath`) over the whole file.
    Status verifySignature(const std::filesystem::path &signaturePath, std::string_view publicKeyHex) const;

    // Reads the header from the file's first bytes (at most kMaxHeaderBytes are read).
    Expected<PatchHeader> readHeader(HeaderScope scope = HeaderScope::Whole) const;

    // Reads exactly `count` bytes at `offset`; false on an error or an early end.
    bool readAt(std::uint64_t offset, void *buffer, std::size_t count) const;
    int descriptor() const { return fd_; }

  private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::filesystem::path path_;
};

} // namespace tarnwell::patch

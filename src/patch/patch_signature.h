#pragma once

#include "patch/patch_error.h"

#include <filesystem>
#include <span>
#include <string_view>

namespace tarnwell::patch {

inline constexpr std::size_t kSignatureBytes = 64;

// Ed25519 detached signature check with libsodium. A public key that is not 64 hex digits,
// a signature that is not 64 bytes, or one that does not verify, is a BadSignature error.
Status verifyDetachedSignature(std::span<const unsigned char> message,
                               std::span<const unsigned char> signature, std::string_view publicKeyHex);

// The same over a file and its signature file (patch name + ".sig" by convention). The file is
// mapped, not loaded, so large patches cost no heap.
Status verifyFileSignature(const std::filesystem::path &file, const std::filesystem::path &signatureFile,
                           std::string_view publicKeyHex);

// `file` with ".sig" appended to its name.
std::filesystem::path signaturePathFor(const std::filesystem::path &file);

} // namespace tarnwell::patch

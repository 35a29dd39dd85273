/*
 * Checks Ed25519 detached signatures with libsodium, from the public key as hex text, the
 * signature bytes and the message. verifyFileSignature opens the patch through PatchFile and lets
 * it check itself against the signature file, whose name signaturePathFor gives.
 */
#include "patch/patch_signature.h"

#include "patch/patch_file.h"

#include <sodium.h>

#include <array>
#include <fstream>
#include <iterator>
#include <vector>

namespace tarnwell::patch {

namespace {

PatchError badSignature(std::string message)
{
    return PatchError{PatchErrorKind::BadSignature, std::move(message)};
}

} // namespace

Status verifyDetachedSignature(std::span<const unsigned char> message,
                               std::span<const unsigned char> signature, std::string_view publicKeyHex)
{
    // sodium_init returns 1, not an error, when already initialised, so running it before every
    // check is allowed.
    if (sodium_init() < 0)
        return badSignature("libsodium could not be initialised");
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
    std::size_t keyLength = 0;
    const char *hexEnd = nullptr;
    // The length is checked first; without an ignore set, a non-hex character stops sodium_hex2bin
    // early, which the hexEnd comparison catches.
    if (publicKeyHex.size() != 2 * key.size() ||
        sodium_hex2bin(key.data(), key.size(), publicKeyHex.data(), publicKeyHex.size(), nullptr, &keyLength,
                       &hexEnd) != 0 ||
        keyLength != key.size() || hexEnd != publicKeyHex.data() + publicKeyHex.size())
        return badSignature("the public key is not 64 hex digits");
    if (signature.size() != crypto_sign_BYTES)
        return badSignature("the signature is " + std::to_string(signature.size()) + " bytes, not 64");
    // Returns 0 only when the signature matches the whole message under this key.
    if (crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) != 0)
        return badSignature("the signature does not match the patch");
    return Status::success();
}

Status verifyFileSignature(const std::filesystem::path &file, const std::filesystem::path &signatureFile,
                           std::string_view publicKeyHex)
{
    auto opened = PatchFile::open(file);
    if (!opened)
        return opened.error();
    return opened->verifySignature(signatureFile, publicKeyHex);
}

std::filesystem::path signaturePathFor(const std::filesystem::path &file)
{
    // Appends to the name rather than replacing the extension: "p.pat" becomes "p.pat.sig".
    std::filesystem::path sig = file;
    sig += ".sig";
    return sig;
}

} // namespace tarnwell::patch

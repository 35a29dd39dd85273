#include "patch/patch_signature.h"

#include "patch/patch_file.h"

#include <sodium.h>

#include <array>
#include <fstream>
#include <iterator>
#include <vector>

namespace tarnwell::patch {

namespace {

PatchError BadSignature(std::string message)
{
    return PatchError{PatchErrorKind::BadSignature, std::move(message)};
}

} // namespace

Status VerifyDetachedSignature(std::span<const unsigned char> message,
                               std::span<const unsigned char> signature, std::string_view publicKeyHex)
{
    if (sodium_init() < 0)
        return BadSignature("libsodium could not be initialised");
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
    std::size_t keyLength = 0;
    const char *hexEnd = nullptr;
    if (publicKeyHex.size() != 2 * key.size() ||
        sodium_hex2bin(key.data(), key.size(), publicKeyHex.data(), publicKeyHex.size(), nullptr, &keyLength,
                       &hexEnd) != 0 ||
        keyLength != key.size() || hexEnd != publicKeyHex.data() + publicKeyHex.size())
        return BadSignature("the public key is not 64 hex digits");
    if (signature.size() != crypto_sign_BYTES)
        return BadSignature("the signature is " + std::to_string(signature.size()) + " bytes, not 64");
    if (crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) != 0)
        return BadSignature("the signature does not match the patch");
    return Status::Ok();
}

Status VerifyFileSignature(const std::filesystem::path &file, const std::filesystem::path &signatureFile,
                           std::string_view publicKeyHex)
{
    auto opened = PatchFile::Open(file);
    if (!opened)
        return opened.error();
    return opened->VerifySignature(signatureFile, publicKeyHex);
}

std::filesystem::path SignaturePathFor(const std::filesystem::path &file)
{
    std::filesystem::path sig = file;
    sig += ".sig";
    return sig;
}

} // namespace tarnwell::patch

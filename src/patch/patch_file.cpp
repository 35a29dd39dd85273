#include "patch/patch_file.h"

#include "patch/patch_signature.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace tarnwell::patch {

PatchFile::~PatchFile()
{
    close();
}

PatchFile::PatchFile(PatchFile &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), path_(std::move(other.path_))
{
}

PatchFile &PatchFile::operator=(PatchFile &&other) noexcept
{
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        path_ = std::move(other.path_);
    }
    return *this;
}

void PatchFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

Expected<PatchFile> PatchFile::open(const std::filesystem::path &path)
{
    PatchFile file;
    file.path_ = path;
    file.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd_ < 0)
        return PatchError{PatchErrorKind::Unreadable, path.string() + ": " + std::strerror(errno)};
    struct stat st {};
    if (::fstat(file.fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return PatchError{PatchErrorKind::Unreadable, path.string() + ": not a regular file"};
    file.size_ = static_cast<std::uint64_t>(st.st_size);
    return file;
}

bool PatchFile::readAt(std::uint64_t offset, void *buffer, std::size_t count) const
{
    auto *out = static_cast<unsigned char *>(buffer);
    while (count > 0) {
        const ssize_t got = ::pread(fd_, out, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        offset += static_cast<std::uint64_t>(got);
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

Expected<PatchHeader> PatchFile::readHeader(HeaderScope scope) const
{
    std::vector<unsigned char> prefix(
        static_cast<std::size_t>(std::min<std::uint64_t>(size_, kMaxHeaderBytes)));
    if (!readAt(0, prefix.data(), prefix.size()))
        return PatchError{PatchErrorKind::Unreadable, path_.string() + ": read error"};
    return readPatchHeader(prefix, scope);
}

Status PatchFile::verifySignature(const std::filesystem::path &signaturePath,
                                  std::string_view publicKeyHex) const
{
    std::ifstream in(signaturePath, std::ios::binary);
    if (!in)
        return PatchError{PatchErrorKind::BadSignature, "no signature beside the patch"};
    // One byte more than a signature is enough to tell that the file is too long.
    std::vector<unsigned char> signature(kSignatureBytes + 1);
    in.read(reinterpret_cast<char *>(signature.data()), static_cast<std::streamsize>(signature.size()));
    signature.resize(static_cast<std::size_t>(in.gcount()));

    if (size_ == 0)
        return verifyDetachedSignature({}, signature, publicKeyHex);
    // Mapped rather than read: libsodium wants the whole message, and patches can be large.
    void *map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (map == MAP_FAILED)
        return PatchError{PatchErrorKind::Unreadable, path_.string() + ": " + std::strerror(errno)};
    const Status result = verifyDetachedSignature(
        std::span<const unsigned char>(static_cast<const unsigned char *>(map), size_), signature,
        publicKeyHex);
    ::munmap(map, size_);
    return result;
}

} // namespace tarnwell::patch

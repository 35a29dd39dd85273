#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tarnwell::patch {

enum class PatchErrorKind {
    Truncated,        // the header ends before one of its fields
    BadSize,          // a size text that is no number or does not fit 32 bits
    Unreadable,       // the patch file cannot be opened or read
    BadSignature,     // the signature is missing, malformed or does not verify
    UnsafeName,       // a folder or file name that could leave its folder
    MissingFolder,    // a target folder that does not exist or is no folder
    NegativeSize,     // an entry with a size below 0
    ContentTruncated, // the contents end before the sizes say
    TargetUnwritable, // a target (or its folder) that may not be replaced
    WriteFailed,      // staging or renaming failed; the installation was restored
    RecordFailed,     // the version could not be recorded; the installation was restored
};

struct PatchError {
    PatchErrorKind kind;
    std::string message;
};

// A value or the error that prevented it; the patch layer never throws across its interface.
template <class T> class Expected {
  public:
    Expected(T value) : v_(std::move(value)) {}
    Expected(PatchError error) : v_(std::move(error)) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T &operator*() { return std::get<0>(v_); }
    const T &operator*() const { return std::get<0>(v_); }
    T *operator->() { return &std::get<0>(v_); }
    const T *operator->() const { return &std::get<0>(v_); }
    const PatchError &error() const { return std::get<1>(v_); }

  private:
    std::variant<T, PatchError> v_;
};

// Success or an error, for operations without a value.
class Status {
  public:
    Status() = default;
    Status(PatchError error) : error_(std::move(error)), ok_(false) {}
    static Status Ok() { return {}; }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const PatchError &error() const { return error_; }

  private:
    PatchError error_{PatchErrorKind::Unreadable, {}};
    bool ok_ = true;
};

} // namespace tarnwell::patch

#pragma once

#include "base/expected.h"

#include <string>

namespace tarnwell::patch {

enum class PatchErrorKind {
    Truncated,        // the header ends before one of its fields
    BadSize,          // a size text that is no number or does not fit 32 bits
    Unreadable,       // the patch file cannot be opened or read
    BadSignature,     // the signature is missing, malformed or does not verify
    UnsafeName,       // a folder or file name that could leave its folder
    UnsafeLink,       // a folder reached through a link (named in the message)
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
template <class T> using Expected = base::Expected<T, PatchError>;
// Success or an error, for operations without a value.
using Status = base::Expected<void, PatchError>;

} // namespace tarnwell::patch

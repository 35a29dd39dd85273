// Error values of the protocol layer: every parser returns its value or one of these.
#pragma once

#include "base/expected.h"

#include <string>

namespace tarnwell::protocol {

enum class ErrorKind {
    NoLines,            // empty answer, or no line ended by a carriage return
    AnswerTooLarge,     // answer longer than kMaxAnswerBytes
    MissingHeaderLines, // a catalogue page with fewer than four header lines
    MissingFields,      // a record line with fewer than nine terminated fields
    NotANumber,         // a numeric field that does not convert
    NumberOutOfRange,   // a numeric field whose value does not fit its type
    NameTooShort,       // a file name shorter than the part DisplayName cuts off
};

struct ProtocolError {
    ErrorKind kind;
    std::string message;

    friend bool operator==(const ProtocolError &, const ProtocolError &) = default;
};

template <typename T> using Result = base::Expected<T, ProtocolError>;

} // namespace tarnwell::protocol

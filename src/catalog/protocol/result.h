// Error values of the protocol layer: every parser returns its value or one of these.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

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
    ErrorKind Kind;
    std::string Message;

    friend bool operator==(const ProtocolError &, const ProtocolError &) = default;
};

// A value or a ProtocolError; accessing the wrong side is a programming error.
template <typename T> class Result {
  public:
    Result(T value) : m_(std::in_place_index<0>, std::move(value)) {}
    Result(ProtocolError error) : m_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T &value() const &
    {
        assert(ok());
        return std::get<0>(m_);
    }
    T &&value() &&
    {
        assert(ok());
        return std::get<0>(std::move(m_));
    }
    const ProtocolError &error() const
    {
        assert(!ok());
        return std::get<1>(m_);
    }

  private:
    std::variant<T, ProtocolError> m_;
};

} // namespace tarnwell::protocol

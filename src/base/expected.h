// A value or the error that prevented it, for layers that never throw across their interface.
// The shape of C++23's std::expected, which g++ 12 does not have; ok() is kept beside
// has_value() because callers read better with it.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarnwell::base {

template <class T, class E> class [[nodiscard]] Expected {
    // A return statement picks the side by type, so the two must never convert into each other.
    static_assert(!std::is_convertible_v<T, E> && !std::is_convertible_v<E, T>,
                  "Expected needs a value type and an error type that do not convert into each other");

  public:
    // The standard's names, so that std::expected can take its place.
    using value_type = T; // NOLINT(readability-identifier-naming)
    using error_type = E; // NOLINT(readability-identifier-naming)

    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Expected(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return v_.index() == 0; } // NOLINT(readability-identifier-naming)
    bool ok() const { return has_value(); }
    explicit operator bool() const { return has_value(); }

    // Reaching for the side that is not there is a programming error.
    T &value() &
    {
        assert(has_value());
        return *std::get_if<0>(&v_);
    }
    const T &value() const &
    {
        assert(has_value());
        return *std::get_if<0>(&v_);
    }
    T &&value() &&
    {
        assert(has_value());
        return std::move(*std::get_if<0>(&v_));
    }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T &&operator*() && { return std::move(*this).value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

    const E &error() const
    {
        assert(!has_value());
        return *std::get_if<1>(&v_);
    }

  private:
    std::variant<T, E> v_;
};

// Success or an error, for operations without a value.
template <class E> class [[nodiscard]] Expected<void, E> {
  public:
    using value_type = void; // NOLINT(readability-identifier-naming)
    using error_type = E;    // NOLINT(readability-identifier-naming)

    Expected() = default;
    Expected(E error) : error_(std::move(error)), ok_(false) {}
    static Expected success() { return {}; }

    bool has_value() const { return ok_; } // NOLINT(readability-identifier-naming)
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }

    const E &error() const
    {
        assert(!ok_);
        return error_;
    }

  private:
    E error_{};
    bool ok_ = true;
};

} // namespace tarnwell::base

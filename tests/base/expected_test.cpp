/*
 * Tests build results through make, which turns false into an Error and true into an owned string,
 * then check that has_value, ok and the bool conversion agree. They also check that a move-only
 * value can be moved out, that an error keeps both its fields, that the value can be edited in
 * place, and that the void form is a success unless it is given an Error.
 */
#include "base/expected.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace {

using tarnwell::base::Expected;

enum class Kind { Short, Bad };
struct Error {
    Kind kind;
    std::string message;
};

// Both returns convert implicitly into the result: false gives the error {Bad, "no value"}, true
// gives a unique_ptr holding "value".
Expected<std::unique_ptr<std::string>, Error> make(bool good)
{
    if (!good)
        return Error{Kind::Bad, "no value"};
    return std::make_unique<std::string>("value");
}

// Move-only values (open files, buffers) travel through the result without a copy.
TEST(Expected, MoveOnlyValueMovesOut)
{
    auto made = make(true);
    ASSERT_TRUE(made.has_value());
    ASSERT_TRUE(made.ok());
    ASSERT_TRUE(static_cast<bool>(made));
    // The first dereference reaches the unique_ptr and the second reaches the string; the arrow
    // also reaches the pointer, so size() is 5 for "value".
    EXPECT_EQ(**made, "value");
    EXPECT_EQ(made->get()->size(), 5u);

    // value() called on an rvalue result hands over the pointer itself, so taken owns the string.
    std::unique_ptr<std::string> taken = std::move(made).value();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, "value");
}

TEST(Expected, ErrorKeepsItsKindAndText)
{
    const auto made = make(false);
    EXPECT_FALSE(made.has_value());
    EXPECT_FALSE(made.ok());
    EXPECT_FALSE(static_cast<bool>(made));
    EXPECT_EQ(made.error().kind, Kind::Bad);
    EXPECT_EQ(made.error().message, "no value");
}

TEST(Expected, ValueCanBeChangedInPlace)
{
    Expected<std::string, Error> text = std::string("ab");
    *text += "c";
    // operator* and value() both give a reference into the result, so "ab" gains "c" and then "d".
    text.value() += "d";
    EXPECT_EQ(text.value(), "abcd");
}

TEST(Expected, StatusIsSuccessUnlessGivenAnError)
{
    using Status = Expected<void, Error>;
    // A default-built Expected<void, Error> counts as success, the same as success().
    EXPECT_TRUE(Status().ok());
    EXPECT_TRUE(Status::success().has_value());

    // Assigning an Error directly is all it takes to make the status fail.
    const Status failed = Error{Kind::Short, "ends early"};
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(static_cast<bool>(failed));
    EXPECT_EQ(failed.error().kind, Kind::Short);
    EXPECT_EQ(failed.error().message, "ends early");
}

} // namespace

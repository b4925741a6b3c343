#include "base/result.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

Result<int> parse_digit(char c)
{
    if (c < '0' || c > '9')
        return Error("not a digit");
    return c - '0';
}

Result<int> sum_of_digits(char a, char b)
{
    int const first = TRY(parse_digit(a));
    int const second = TRY(parse_digit(b));
    return first + second;
}

Result<void> check_digit(char c)
{
    TRY(parse_digit(c));
    return ok();
}

TEST(Result, CarriesValueOrError)
{
    EXPECT_EQ(sum_of_digits('3', '4').value(), 7);
    auto const failed = sum_of_digits('3', 'x');
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().message, "not a digit");
}

TEST(Result, VoidResultPropagatesTheFirstError)
{
    EXPECT_TRUE(check_digit('1').is_ok());
    EXPECT_EQ(check_digit('a').error().message, "not a digit");
}

}
}

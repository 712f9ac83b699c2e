// The text of each error, as messages print it.

#include <orv/kernel.hpp>

#include <cstring>
#include <string_view>
#if __has_include(<format>)
#include <format>
#endif

#include <gtest/gtest.h>

namespace {

using orv::Error;

struct TextCase {
    Error error;
    std::string_view text;
};

constexpr TextCase TEXTS[] = {
    {Error::out_of_memory, "out of memory"},
    {Error::limit_reached, "limit reached"},
    {static_cast<Error>(200), "unknown error"},  // a value that names no enumerator
};

static_assert(orv::errorText(Error::out_of_memory) == "out of memory");

TEST(ErrorText, NamesEachErrorAsACString) {
    for (const TextCase& c : TEXTS) {
        const std::string_view got = orv::errorText(c.error);
        EXPECT_EQ(got, c.text);
        // Printed with %s through data(): the view ends where the literal does.
        EXPECT_EQ(std::strlen(got.data()), got.size()) << c.text;
    }
}

#if defined(__cpp_lib_format)
TEST(ErrorText, FormatsWithAStringSpec) {
    EXPECT_EQ(std::format("{}", Error::out_of_memory), "out of memory");
    EXPECT_EQ(std::format("[{:>15}]", Error::limit_reached), "[  limit reached]");
}
#endif

}  // namespace

// The entry of every test program: GoogleTest's own, after one step that must come before any
// thread starts.
#include <gtest/gtest.h>

#include <locale>

int main(int argc, char** argv) {
    // std::regex narrows a pattern's characters through the locale's ctype<char>, which caches
    // each narrowed character on its first use. A fake server's handler and the test's own thread
    // compiling their first patterns at once write the same cache entries (the thread sanitizer
    // reports it). Narrowing a range fills the whole table at once, so later uses only read it.
    const char one[] = "a";
    char narrowed[1];
    std::use_facet<std::ctype<char>>(std::locale()).narrow(one, one + 1, '\0', narrowed);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The fuzz targets' check: a broken rule stops the process with the rule on standard error, and
// libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace seatkeeper::fuzz {

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace seatkeeper::fuzz

#define SK_FUZZ_CHECK(condition)                                              \
    do {                                                                      \
        if (!(condition)) {                                                   \
            ::seatkeeper::fuzz::Fail(__FILE__ ": check failed: " #condition); \
        }                                                                     \
    } while (0)

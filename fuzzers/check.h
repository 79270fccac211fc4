#pragma once

#include <cstdio>
#include <cstdlib>

// An invariant that must hold for every input: when it does not, the fuzzer is stopped with
// the reason, and libFuzzer keeps the input that broke it.
#define FUZZ_CHECK(condition)                                                                          \
    do {                                                                                               \
        if (!(condition)) {                                                                            \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                              \
        }                                                                                              \
    } while (false)

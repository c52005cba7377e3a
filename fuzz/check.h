#pragma once
// A property of a fuzz target: when it does not hold, say which and end the run (libFuzzer keeps the
// input).
#include <cstdio>
#include <cstdlib>

#define HUB_FUZZ_CHECK(cond)                                                             \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      std::fprintf(stderr, "property broken at %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

#ifndef OMBRIX_FUZZ_CHECK_H
#define OMBRIX_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

// Reports a broken property and aborts, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                  \
  do {                                                                         \
    if (!(condition)) {                                                        \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, \
                   #condition);                                                \
      std::abort();                                                            \
    }                                                                          \
  } while (0)

#endif

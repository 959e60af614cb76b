// Checks inside a child process: a failed check prints and ends the child with status 1.
#pragma once

#include <cstdio>
#include <cstdlib>

#define CHILD_CHECK(cond)                                                           \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::_Exit(1);                                                                \
    }                                                                               \
  } while (0)

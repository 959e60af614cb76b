# Sanitizer and fuzzing flags, applied to every target of the build.
if(VELDRIN_SANITIZE AND VELDRIN_TSAN)
  message(FATAL_ERROR "VELDRIN_SANITIZE and VELDRIN_TSAN cannot be combined")
endif()

if(VELDRIN_SANITIZE OR VELDRIN_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
endif()
# The test build leaves out two of the undefined-behaviour checks, which cost about a fifth of
# compiling the libraries there: a null dereference already stops the run with AddressSanitizer's report
# and stack, and x86-64 reads misaligned scalars correctly (the decoders copy bytes, never
# cast a buffer to a wider type). Fuzzing keeps them.
if(VELDRIN_SANITIZE)
  add_compile_options(-fno-sanitize=null,alignment)
endif()

if(VELDRIN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# With libstdc++, clang-14 leaves Asio's coroutines off unless told, and the function
# sanitizer cannot instrument coroutine frames.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_definitions(ASIO_HAS_CO_AWAIT=1)
  if(VELDRIN_SANITIZE OR VELDRIN_FUZZ)
    add_compile_options(-fno-sanitize=function)
  endif()
endif()

if(VELDRIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELDRIN_FUZZ needs clang (scripts/fuzz uses clang-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

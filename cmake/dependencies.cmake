# Third-party dependencies from Debian packages. Imported targets are treated as
# system headers, so our warning flags do not apply to them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

if(VELDRIN_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(VELDRIN_BENCH)
  find_package(benchmark REQUIRED)
endif()

pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

# Helpers shared by every folder: libraries, tests, fuzz targets and benchmarks.

set(VELDRIN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough -Werror)
# A class with a member of an anonymous-namespace type is only a fault in a header; batched
# sources look to GCC like headers of their batch file.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VELDRIN_WARNINGS -Wno-subobject-linkage)
endif()

function(veldrin_warnings target)
  target_compile_options(${target} PRIVATE ${VELDRIN_WARNINGS})
endfunction()

# Adds every direct subfolder of DIR that has a CMakeLists.txt.
function(veldrin_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# veldrin_library(NAME [INTERFACE] SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [INCLUDE dir])
# A static library whose public headers live under INCLUDE (default: include/).
function(veldrin_library name)
  cmake_parse_arguments(ARG "INTERFACE" "INCLUDE" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_INCLUDE)
    set(ARG_INCLUDE include)
  endif()
  if(NOT IS_ABSOLUTE "${ARG_INCLUDE}")
    set(ARG_INCLUDE "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_INCLUDE}")
  endif()
  if(ARG_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ARG_INCLUDE})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${ARG_INCLUDE})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    veldrin_warnings(${name})
  endif()
endfunction()

# The test programs' own code is compiled once and run a few times: a one-off build may
# spend less on optimising it (VELDRIN_TEST_OPTIMIZE) while the code under test keeps its flags.
function(veldrin_test_optimize target)
  if(VELDRIN_TEST_OPTIMIZE)
    target_compile_options(${target} PRIVATE ${VELDRIN_TEST_OPTIMIZE})
  endif()
  # In the sanitizer build, the check of dynamic types adds much to compiling GoogleTest's
  # expanded assertions, for code that only calls the code under test: the test programs' own
  # code goes without it, the code under test keeps it.
  if(VELDRIN_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
  endif()
endfunction()

# veldrin_test_pch(NAME [LIBS ...] [HEADERS ...])
# The headers every test program parses (GoogleTest, GoogleMock, the common standard
# ones, then HEADERS), compiled once for all the programs that reuse NAME. A small
# program rather than a library, so that it is compiled position-independent the way
# the test programs are; LIBS give it their flags (Qt's, for instance).
function(veldrin_test_pch name)
  if(TARGET ${name})
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
  add_executable(${name} ${PROJECT_SOURCE_DIR}/cmake/test_pch.cc)
  target_link_libraries(${name} PRIVATE GTest::gmock ${ARG_LIBS})
  veldrin_warnings(${name})
  veldrin_test_optimize(${name})
  target_precompile_headers(${name} PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream>
    <functional> <limits> <map> <memory> <optional> <random> <set> <sstream> <string>
    <string_view> <thread> <tuple> <unordered_map> <utility> <variant> <vector>
    ${ARG_HEADERS})
endfunction()

# veldrin_test(NAME SOURCES ... DEPS ... [MAIN library] [PCH target] [UNSANITIZED] [CCAM_BUILT_IN])
# One GoogleTest executable, its cases discovered by CTest as Suite.Case.
# Tests run from the project root so ../shared/data resolves as documented.
# MAIN names a library that provides main() in place of GoogleTest's; PCH a
# veldrin_test_pch target to reuse under VELDRIN_TEST_PCH (default: the plain one).
# UNSANITIZED: a program the sanitizer builds leave out (see VELDRIN_TEST_UNSANITIZABLE).
# A program that links the coding reference gets its small stand-in as the built-in CCAM
# data, quick to decode and with the dated versions, rules and pairs the tests need;
# CCAM_BUILT_IN gives it the reference the application embeds instead.
function(veldrin_test name)
  if(NOT VELDRIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "UNSANITIZED;CCAM_BUILT_IN" "MAIN;PCH" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_MAIN)
    set(ARG_MAIN GTest::gtest_main)
  endif()
  # Beside a sanitizer build that runs the unit tests, this build keeps only the programs
  # that build cannot run: the target stays defined (others name it) but is not built.
  set(left FALSE)
  if(VELDRIN_TEST_UNSANITIZABLE AND NOT ARG_UNSANITIZED)
    veldrin_sources_match(matched "${VELDRIN_TEST_UNSANITIZABLE}" ${ARG_SOURCES})
    if(NOT matched)
      set(left TRUE)
      set_property(GLOBAL APPEND PROPERTY VELDRIN_TESTS_LEFT_TO_SANITIZERS ${name})
    endif()
  endif()
  if(left)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  else()
    add_executable(${name} ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} veldrin_testing GTest::gmock ${ARG_MAIN})
  if(NOT ARG_CCAM_BUILT_IN)
    set_target_properties(${name} PROPERTIES VELDRIN_CCAM_STANDIN ON)
  endif()
  veldrin_warnings(${name})
  veldrin_test_optimize(${name})
  if(VELDRIN_TEST_PCH)
    if(NOT ARG_PCH)
      veldrin_test_pch(veldrin_test_pch)
      set(ARG_PCH veldrin_test_pch)
    endif()
    target_precompile_headers(${name} REUSE_FROM ${ARG_PCH})
    # A program whose flags differ from the shared header's compiles without it, slower
    # but correct; the warning says which.
    # Through a precompiled header, GCC 12 loses track of which lines are system headers
    # and reports its known false alarms about std::string's inlined copies.
    target_compile_options(${name} PRIVATE -Wno-error=invalid-pch
      "$<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds;-Wno-stringop-overflow;-Wno-stringop-overread;-Wno-restrict>")
  endif()
  target_compile_definitions(${name} PRIVATE
    VELDRIN_SHARED_DATA="${VELDRIN_SHARED_DATA}"
    VELDRIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(left)
    return()
  endif()
  # Each test is labelled with its program, so a build may run the tests of chosen programs.
  if(VELDRIN_TEST_PER_SUITE)
    veldrin_test_suites(${name})
  else()
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 LABELS ${name})
  endif()
endfunction()

# OUT: whether any of the source files (relative to the current source folder) holds a
# match of the regular expression PATTERN.
function(veldrin_sources_match out pattern)
  foreach(source IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE path)
    if(EXISTS "${path}")
      file(READ "${path}" text)
      if(text MATCHES "${pattern}")
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# The test programs this build leaves to the sanitizer build, a line each, in its folder:
# scripts/test checks that each of them runs there whole.
function(veldrin_write_tests_left)
  get_property(left GLOBAL PROPERTY VELDRIN_TESTS_LEFT_TO_SANITIZERS)
  list(JOIN left "\n" left)
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/tests_left_to_sanitizers.txt" CONTENT "${left}\n")
endfunction()

# One CTest test per GoogleTest suite of program NAME, written once the program links. A
# sanitizer runtime costs most of a second to start and stop, which one process per case
# paid hundreds of times. A program that did not link leaves a test that fails. A build
# may keep only some cases of a program: VELDRIN_TEST_ONLY_<program>, a regular expression.
function(veldrin_test_suites name)
  set(listed "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "EXE=$<TARGET_FILE:${name}>" -D "NAME=${name}"
      -D "WORKDIR=${PROJECT_SOURCE_DIR}" -D "OUT=${listed}" -D TIMEOUT=900
      -D "EXCLUDE=${VELDRIN_TEST_EXCLUDE}" -D "ONLY=${VELDRIN_TEST_ONLY_${name}}" -P "${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake"
    BYPRODUCTS "${listed}"
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS [==[${listed}]==])\n"
    "  include([==[${listed}]==])\n"
    "else()\n"
    "  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# Whether this build's code is what ships on x86-64: optimised as it ships and free of a
# sanitizer's runtime (which QEMU's user-mode emulation cannot host either).
set(VELDRIN_SHIPPED_X86_64 FALSE)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND NOT VELDRIN_SANITIZE AND NOT VELDRIN_TSAN
   AND NOT VELDRIN_FUZZ)
  set(VELDRIN_SHIPPED_X86_64 TRUE)
endif()

# veldrin_emulated_cpu_test(PROGRAM CPU model FILTER filter [LEVEL level])
# Runs the cases of test program PROGRAM that FILTER selects under QEMU's user-mode
# emulation of processor `model` (qemu-x86_64 -cpu): code that uses an instruction the model
# lacks stops there, whatever processor the tests run on. LEVEL: the level of the hashing's
# run-time dispatch the model must reach, so a run cannot pass on a narrower one. In a build
# that keeps only some programs, PROGRAM is built all the same.
function(veldrin_emulated_cpu_test program)
  cmake_parse_arguments(ARG "" "CPU;FILTER;LEVEL" "" ${ARGN})
  if(NOT VELDRIN_TESTS OR NOT VELDRIN_SHIPPED_X86_64 OR NOT TARGET ${program})
    return()
  endif()
  set_target_properties(${program} PROPERTIES EXCLUDE_FROM_ALL FALSE)
  find_program(VELDRIN_QEMU_X86_64 qemu-x86_64)
  set(name "${program}.under_${ARG_CPU}")
  if(NOT VELDRIN_QEMU_X86_64)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "qemu-x86_64 is missing: scripts/setup installs it")
    set_tests_properties(${name} PROPERTIES WILL_FAIL TRUE)
    return()
  endif()
  add_test(NAME ${name}
    COMMAND ${VELDRIN_QEMU_X86_64} -cpu ${ARG_CPU} $<TARGET_FILE:${program}> --gtest_filter=${ARG_FILTER}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES LABELS ${program} TIMEOUT 300)
  if(ARG_LEVEL)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "VELDRIN_EXPECT_BLAKE3_LEVEL=${ARG_LEVEL}")
  endif()
endfunction()

# veldrin_test_tool(NAME SOURCES ... DEPS ... FOR test MACRO name): a program that the
# test program `test` runs, whose path it gets as the string macro `name`.
function(veldrin_test_tool name)
  if(NOT VELDRIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "FOR;MACRO" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  veldrin_warnings(${name})
  add_dependencies(${ARG_FOR} ${name})
  target_compile_definitions(${ARG_FOR} PRIVATE ${ARG_MACRO}="$<TARGET_FILE:${name}>")
endfunction()

# veldrin_fuzz(NAME SOURCES ... DEPS ... [CORPUS dir])
# With VELDRIN_FUZZ: a libFuzzer program. Otherwise: the same entry point in the replay
# program, and a CTest case that replays the seed corpus.
function(veldrin_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_CORPUS)
    set(ARG_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()
  if(VELDRIN_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    # The fuzz targets' seeds name the stand-in's acts.
    set_target_properties(${name} PROPERTIES VELDRIN_CCAM_STANDIN ON)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    veldrin_warnings(${name})
  elseif(VELDRIN_TESTS AND VELDRIN_FUZZ_REPLAY)
    # The entry points, each under a name of its own, go into one replay program
    # (veldrin_fuzz_replay, fuzz/CMakeLists.txt): one program to link rather than one each.
    add_library(${name} OBJECT ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_compile_definitions(${name} PRIVATE LLVMFuzzerTestOneInput=veldrin_${name}
      LLVMFuzzerInitialize=veldrin_${name}_initialize)
    veldrin_warnings(${name})
    set_property(GLOBAL APPEND PROPERTY VELDRIN_FUZZ_REPLAYED ${name})
    add_test(NAME fuzz.${name}.replay COMMAND veldrin_fuzz_replay ${name} ${ARG_CORPUS})
    set_tests_properties(fuzz.${name}.replay PROPERTIES TIMEOUT 300)
  endif()
  set_property(GLOBAL APPEND PROPERTY VELDRIN_FUZZ_CORPORA "${name}=${ARG_CORPUS}")
endfunction()

# veldrin_bench(NAME SOURCES ... DEPS ...): a Google Benchmark program (built, not run by tests).
function(veldrin_bench name)
  if(NOT VELDRIN_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  veldrin_warnings(${name})
  target_compile_definitions(${name} PRIVATE VELDRIN_SHARED_DATA="${VELDRIN_SHARED_DATA}")
endfunction()

# Adds every CMakeLists.txt found below DIR (at any depth), outermost first; a folder
# whose own CMakeLists.txt adds its children is not searched further.
function(veldrin_add_nested_subdirectories dir)
  file(GLOB_RECURSE lists "${dir}/*/CMakeLists.txt")
  list(SORT lists)
  set(added "")
  foreach(list_file IN LISTS lists)
    get_filename_component(child "${list_file}" DIRECTORY)
    set(inside FALSE)
    foreach(parent IN LISTS added)
      string(FIND "${child}/" "${parent}/" at)
      if(at EQUAL 0)
        set(inside TRUE)
      endif()
    endforeach()
    if(NOT inside)
      add_subdirectory("${child}")
      list(APPEND added "${child}")
    endif()
  endforeach()
endfunction()

# The headers the libraries parse in nearly every batch, precompiled once per build (see
# veldrin_library_pch). Qt's widget headers are only in the header of the libraries that
# link Qt Widgets. Neither <filesystem> nor <iomanip>: they declare std::quoted, which lookup
# by argument would then prefer to a project's own quoted() of a std::string.
set(VELDRIN_LIB_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstring> <functional>
  <limits> <map> <memory> <mutex> <optional> <ostream> <set> <span> <string> <string_view>
  <unordered_map> <utility> <variant> <vector>)
set(VELDRIN_LIB_PCH_QT
  <QtCore/qobject.h> <QtCore/qpointer.h> <QtCore/qstring.h> <QtCore/qtimer.h> <QtCore/qvariant.h>
  <QtCore/qdatetime.h> <QtGui/qevent.h> <QtGui/qpainter.h> <QtGui/qaccessible.h>
  <QtWidgets/qapplication.h> <QtWidgets/qboxlayout.h> <QtWidgets/qdialog.h> <QtWidgets/qlabel.h>
  <QtWidgets/qlineedit.h> <QtWidgets/qscrollarea.h> <QtWidgets/qwidget.h>)

# Every target of DIR and of the folders below it, into OUT.
function(veldrin_targets_below dir out)
  get_property(found DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    veldrin_targets_below("${child}" below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The compile options and definitions TARGET gets from the libraries it links, and whether
# Qt Widgets is among them (OPTIONS, DEFINITIONS, WIDGETS). A library this folder cannot see
# (an imported target of another folder) makes OPTIONS hold "unknown", except pkg-config's,
# whose flags are in the cache.
function(veldrin_usage_requirements target options definitions widgets)
  get_target_property(pending ${target} LINK_LIBRARIES)
  set(seen "")
  set(opts "")
  set(defs "")
  set(uses_widgets FALSE)
  while(pending)
    list(POP_FRONT pending dep)
    # A library linked only (a static library's private one) lends no compile flags.
    if(dep IN_LIST seen OR dep MATCHES "^\\$<LINK_ONLY:|^-")
      continue()
    endif()
    list(APPEND seen "${dep}")
    if(dep MATCHES "^\\$<")
      string(REGEX MATCHALL "[A-Za-z0-9_]+::[A-Za-z0-9_]+" named "${dep}")
      list(APPEND pending ${named})
      continue()
    endif()
    if(dep MATCHES "^Qt6?::Widgets$")
      set(uses_widgets TRUE)
    endif()
    if(NOT TARGET "${dep}")
      if(dep MATCHES "^PkgConfig::(.+)$")
        list(APPEND opts ${${CMAKE_MATCH_1}_CFLAGS_OTHER})
      elseif(dep MATCHES "::")
        list(APPEND opts unknown)
      endif()
      continue()
    endif()
    get_target_property(aliased "${dep}" ALIASED_TARGET)
    if(aliased)
      list(APPEND pending "${aliased}")
      continue()
    endif()
    foreach(property IN ITEMS INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_DEFINITIONS INTERFACE_LINK_LIBRARIES)
      get_target_property(value "${dep}" ${property})
      if(value)
        if(property STREQUAL "INTERFACE_COMPILE_OPTIONS")
          list(APPEND opts ${value})
        elseif(property STREQUAL "INTERFACE_COMPILE_DEFINITIONS")
          list(APPEND defs ${value})
        else()
          list(APPEND pending ${value})
        endif()
      endif()
    endforeach()
  endwhile()
  set(${options} "${opts}" PARENT_SCOPE)
  set(${definitions} "${defs}" PARENT_SCOPE)
  set(${widgets} ${uses_widgets} PARENT_SCOPE)
endfunction()

# With VELDRIN_LIB_PCH (one-off builds, like VELDRIN_TEST_PCH): each library and program of
# the build other than the test programs (which have their own) reuses one precompiled
# header rather than parsing the standard headers again in every batch: libraries and
# programs compiled position-independent (-fPIC) the one of veldrin_lib_pch, or of
# veldrin_qt_lib_pch where they link Qt Widgets; other programs (-fPIE) that of
# veldrin_program_pch. Clang takes another target's header only where the language options
# match, so a target with compile options of its own (other than warnings and definitions), a
# visibility preset or definitions that change the standard or Qt headers compiles without
# it, as does a file with options of its own. Called once every target is defined, so new
# targets take part unasked.
function(veldrin_library_pch)
  if(NOT VELDRIN_LIB_PCH)
    return()
  endif()
  set(cxx_std "")
  foreach(header IN LISTS VELDRIN_LIB_PCH_STD)
    list(APPEND cxx_std "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  set(cxx_qt ${cxx_std})
  foreach(header IN LISTS VELDRIN_LIB_PCH_QT)
    list(APPEND cxx_qt "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  # Every target has the build's own options (a sanitizer's, say), the shared headers' too.
  get_directory_property(build_options DIRECTORY "${PROJECT_SOURCE_DIR}" COMPILE_OPTIONS)
  veldrin_targets_below("${PROJECT_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(disabled ${target} DISABLE_PRECOMPILE_HEADERS)
    get_target_property(own_headers ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
    get_target_property(imported ${target} IMPORTED)
    if(disabled OR own_headers OR reused OR visibility OR NOT pic OR imported)
      continue()
    endif()
    get_target_property(own_options ${target} COMPILE_OPTIONS)
    get_target_property(own_definitions ${target} COMPILE_DEFINITIONS)
    veldrin_usage_requirements(${target} options definitions widgets)
    set(differing "")
    set(position_independent FALSE)
    if(NOT type STREQUAL "EXECUTABLE")
      set(position_independent TRUE)
    endif()
    foreach(option IN LISTS own_options options)
      # Warnings, -fPIC and a definition of a name of the target's own leave the language
      # options alone.
      if(option STREQUAL "-fPIC")
        set(position_independent TRUE)
      elseif(option AND NOT option IN_LIST build_options
             AND NOT option MATCHES "^(\\$<\\$<CXX_COMPILER_ID:[A-Za-z]+>:)?-W|^-D[A-Za-z]")
        list(APPEND differing "${option}")
      endif()
    endforeach()
    set(keywords TRUE)
    foreach(definition IN LISTS own_definitions definitions)
      if(definition MATCHES "^_")
        list(APPEND differing "-D${definition}")
      elseif(definition MATCHES "^QT_NO_KEYWORDS")
        set(keywords FALSE)
      endif()
    endforeach()
    if(differing)
      list(REMOVE_DUPLICATES differing)
      message(STATUS "${target}: compiled without the shared precompiled header (${differing})")
      continue()
    endif()
    if(NOT position_independent)
      set(pch veldrin_program_pch)
      if(NOT TARGET ${pch})
        add_executable(${pch} ${PROJECT_SOURCE_DIR}/cmake/test_pch.cc)
        target_precompile_headers(${pch} PRIVATE ${cxx_std})
      endif()
    elseif(widgets AND keywords)
      set(pch veldrin_qt_lib_pch)
      if(NOT TARGET ${pch})
        add_library(${pch} STATIC ${PROJECT_SOURCE_DIR}/cmake/lib_pch.cc)
        target_link_libraries(${pch} PRIVATE Qt6::Widgets)
        target_precompile_headers(${pch} PRIVATE ${cxx_qt})
      endif()
    else()
      set(pch veldrin_lib_pch)
      if(NOT TARGET ${pch})
        add_library(${pch} STATIC ${PROJECT_SOURCE_DIR}/cmake/lib_pch.cc)
        target_precompile_headers(${pch} PRIVATE ${cxx_std})
      endif()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${pch})
    # A file with options of its own (another optimisation level, say) parses the headers itself.
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${source_dir}")
      get_source_file_property(file_options "${source}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
      get_source_file_property(file_definitions "${source}" TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
      if(file_options OR file_definitions)
        set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# Run as a script after a test program links: lists its cases and writes a CTest file
# that registers one test per GoogleTest suite, each running that suite's cases in one
# process. Cases whose "Suite.Case" name matches EXCLUDE are left out, and so are those
# that do not match ONLY when it is given.
# In: EXE, NAME (label), WORKDIR, OUT, TIMEOUT, EXCLUDE and ONLY (regular expressions, may be empty).
# Out: OUT, and OUT.excluded listing the cases left out.
cmake_policy(VERSION 3.22)
execute_process(COMMAND "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${result})")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "[ ]*#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
    set(case "${CMAKE_MATCH_1}")
    if(case MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_")
      continue()
    endif()
    if((NOT "${EXCLUDE}" STREQUAL "" AND "${suite}.${case}" MATCHES "${EXCLUDE}")
       OR (NOT "${ONLY}" STREQUAL "" AND NOT "${suite}.${case}" MATCHES "${ONLY}"))
      string(MAKE_C_IDENTIFIER "${suite}" key)
      list(APPEND excluded_${key} "${suite}.${case}")
      list(APPEND excluded "${suite}.${case}")
      continue()
    endif()
    if(NOT suite IN_LIST suites)
      list(APPEND suites "${suite}")
    endif()
  endif()
endforeach()

set(text "")
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  set(filter "${suite}.*")
  if(excluded_${key})
    list(JOIN excluded_${key} ":" negative)
    string(APPEND filter "-${negative}")
  endif()
  string(APPEND text
    "add_test([==[${suite}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
    " TIMEOUT ${TIMEOUT} LABELS [==[${NAME}]==])\n")
endforeach()
file(WRITE "${OUT}" "${text}")
# The cases left out, a line each: scripts/test checks that another build runs them.
list(JOIN excluded "\n" excluded)
file(WRITE "${OUT}.excluded" "${excluded}")

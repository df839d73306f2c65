# Registers the tests of a GoogleTest program with CTest in groups: the tests of one suite run
# together, up to QDMILL_TEST_GROUP_SIZE (default 32) in one process, and suites shorter than a
# group share one with their neighbours in the program's order. A test program's start and exit
# under the sanitizers costs about as much as a small test (half a second of processor time in
# the larger programs: the sanitizers' start, the test registry, the leak check's scan at the
# exit), and there are thousands of them. Most suites are shorter than a group: 16 rather than 8
# cut the processes by a sixth, and the shared groups cut the six hundred that remained by more
# than half; 32 rather than 16 cut the 284 groups of the test programs to 189.
#
#   qdmill_test_groups(<target> [TEST_PREFIX <prefix>] [DISCOVERY_TIMEOUT <seconds>]
#                      [WORKING_DIRECTORY <dir>] [PROPERTIES <name> <value>...])
#
# The program's tests are listed (--gtest_list_tests) just before CTest runs, whenever the program
# is newer than the last listing, so a test added to a source needs no new CMake run. Names: a suite
# of one test (and any group of one) keeps the test's name (<prefix><suite>.<test>), a suite that
# fits one group the suite's name (<prefix><suite>), a longer one is split into groups of about
# equal size named <prefix><suite>#1, #2, ... Consecutive suites that fit one group together, and
# whose names joined by commas stay within 100 characters, share it under that joined name
# (`ctest -R <suite>` still finds a suite's group). Each group runs its program with
# --gtest_filter naming its tests, so GoogleTest's output names every test run and every failure.
# PROPERTIES apply to every group; TIMEOUT and COST are per test and multiplied by the number of
# tests in the group.
#
# A group counts as skipped only when every test in it skipped; one that passed or failed decides.
# The environment variable QDMILL_TEST_GROUP_SIZE, read when CTest starts, sets the group size: 1
# gives every test a process and a CTest name of its own (`ctest -R <suite>.<test>`).
#
# Each group runs its tests in a shuffled order (--gtest_shuffle, a new seed each run, printed at
# the start of the group's output as "Randomizing tests' orders with a seed of N": rerun with
# --gtest_random_seed=N to see the same order), so that a test that leans on what an earlier test
# left behind fails here rather than only when the groups change. QDMILL_TEST_SHUFFLE=0, read when
# CTest starts, runs them in the program's order.
#
# This file is read twice: by CMake when the build is configured (qdmill_test_groups), and by CTest
# from the generated include file (qdmill_test_groups_list, which lists and writes the tests).

set(QDMILL_TEST_GROUPS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# Quotes a value for a CMake file as a bracket argument that its content cannot close.
function(qdmill_test_groups_quote out value)
  set(eq "=")
  while(value MATCHES "][${eq}]")
    string(APPEND eq "=")
  endwhile()
  set(${out} "[${eq}[${value}]${eq}]" PARENT_SCOPE)
endfunction()

function(qdmill_test_groups target)
  cmake_parse_arguments(G "" "TEST_PREFIX;DISCOVERY_TIMEOUT;WORKING_DIRECTORY" "PROPERTIES" ${ARGN})
  if(NOT G_DISCOVERY_TIMEOUT)
    set(G_DISCOVERY_TIMEOUT 60)
  endif()
  if(NOT G_WORKING_DIRECTORY)
    set(G_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(props "")
  foreach(p IN LISTS G_PROPERTIES)
    qdmill_test_groups_quote(q "${p}")
    string(APPEND props " ${q}")
  endforeach()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  qdmill_test_groups_quote(prefix "${G_TEST_PREFIX}")
  # The include file names the program by generator expression, hence file(GENERATE).
  file(GENERATE OUTPUT ${base}_groups_include.cmake CONTENT
"include([==[${QDMILL_TEST_GROUPS_SCRIPT}]==])
qdmill_test_groups_list(
  TARGET [==[${target}]==]
  BINARY [==[$<TARGET_FILE:${target}>]==]
  TESTS_FILE [==[${base}_groups]==]
  TEST_PREFIX ${prefix}
  WORKING_DIRECTORY [==[${G_WORKING_DIRECTORY}]==]
  DISCOVERY_TIMEOUT ${G_DISCOVERY_TIMEOUT}
  PROPERTIES${props})
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_groups_include.cmake)
endfunction()

# At CTest time: lists the program's tests when the program is newer than the last listing (or
# the group size changed), writes the add_test calls of its groups, and includes them.
macro(qdmill_test_groups_list)
  qdmill_test_groups_write(${ARGN})
  include("${qdmill_test_groups_file}")
endmacro()

function(qdmill_test_groups_write)
  cmake_parse_arguments(G "" "TARGET;BINARY;TESTS_FILE;TEST_PREFIX;WORKING_DIRECTORY;DISCOVERY_TIMEOUT"
                        "PROPERTIES" ${ARGN})
  set(size 32)
  set(name_limit 100)  # the longest name of a group of several suites
  if(DEFINED ENV{QDMILL_TEST_GROUP_SIZE} AND "$ENV{QDMILL_TEST_GROUP_SIZE}" MATCHES "^[1-9][0-9]*$")
    set(size $ENV{QDMILL_TEST_GROUP_SIZE})
  endif()
  set(shuffle "--gtest_shuffle")
  set(order "shuffled")
  if(DEFINED ENV{QDMILL_TEST_SHUFFLE} AND "$ENV{QDMILL_TEST_SHUFFLE}" STREQUAL "0")
    set(shuffle "")
    set(order "ordered")
  endif()
  set(file "${G_TESTS_FILE}_${size}_${order}.cmake")
  set(qdmill_test_groups_file "${file}" PARENT_SCOPE)
  if(NOT EXISTS "${G_BINARY}")
    # Not built: one test that fails and says so.
    qdmill_test_groups_quote(name "${G_TARGET}_NOT_BUILT")
    set(file "${G_TESTS_FILE}_not_built.cmake")
    file(WRITE "${file}" "add_test(${name} ${name})\n")
    set(qdmill_test_groups_file "${file}" PARENT_SCOPE)
    return()
  endif()
  # Listed anew when the program, its include file or this script changed.
  if(EXISTS "${file}" AND "${file}" IS_NEWER_THAN "${G_BINARY}"
     AND "${file}" IS_NEWER_THAN "${G_TESTS_FILE}_include.cmake"
     AND "${file}" IS_NEWER_THAN "${QDMILL_TEST_GROUPS_SCRIPT}")
    return()
  endif()

  execute_process(COMMAND "${G_BINARY}" --gtest_list_tests
    WORKING_DIRECTORY "${G_WORKING_DIRECTORY}"
    TIMEOUT ${G_DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    # A program that cannot list its tests: one failing test that lists them again, so the run
    # shows the program's own report. Nothing is kept, so the next run lists anew.
    qdmill_test_groups_quote(name "${G_TARGET}_LISTING_FAILED")
    qdmill_test_groups_quote(binary "${G_BINARY}")
    set(file "${G_TESTS_FILE}_listing_failed.cmake")
    file(WRITE "${file}" "add_test(${name} ${binary} --gtest_list_tests)\n")
    set(qdmill_test_groups_file "${file}" PARENT_SCOPE)
    return()
  endif()

  # The listing: a suite per line ("Suite." or "Prefix/Suite."), its tests below it indented by
  # two spaces; parameters follow a name as "  # GetParam() = ...". Comments go first, and with
  # them any bracket or semicolon that would upset CMake's lists.
  string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(tests_${suite} "")
    elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
      list(APPEND tests_${suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  # Per-test properties scaled by the group's size, the others as given.
  set(fixed "")
  set(timeout "")
  set(cost "")
  set(props "${G_PROPERTIES}")
  while(props)
    list(POP_FRONT props key value)
    if(key STREQUAL "TIMEOUT")
      set(timeout "${value}")
    elseif(key STREQUAL "COST")
      set(cost "${value}")
    else()
      qdmill_test_groups_quote(k "${key}")
      qdmill_test_groups_quote(v "${value}")
      string(APPEND fixed " ${k} ${v}")
    endif()
  endwhile()

  qdmill_test_groups_quote(binary "${G_BINARY}")
  qdmill_test_groups_quote(workdir "${G_WORKING_DIRECTORY}")
  # A test that skipped prints "[  SKIPPED ]"; a group skipped only if none of its tests passed
  # or failed: GoogleTest's closing summary then counts no passed test and lists only skipped
  # ones, and nothing follows it.
  qdmill_test_groups_quote(skip_one "\\[  SKIPPED \\]")
  qdmill_test_groups_quote(skip_all
    "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$")
  set(content "")
  # Appends the add_test call of one group: its CTest name and its tests (<suite>.<test> each).
  macro(qdmill_test_groups_add name members)
    list(LENGTH ${members} n)
    list(JOIN ${members} ":" filter)
    qdmill_test_groups_quote(qname "${name}")
    qdmill_test_groups_quote(qfilter "--gtest_filter=${filter}")
    string(APPEND content "add_test(${qname} ${binary} ${qfilter} ${shuffle})\n")
    set(skip ${skip_all})
    if(n EQUAL 1)
      set(skip ${skip_one})
    endif()
    set(scaled "")
    if(NOT timeout STREQUAL "")
      math(EXPR t "${timeout} * ${n}")
      string(APPEND scaled " TIMEOUT ${t}")
    endif()
    if(NOT cost STREQUAL "")
      math(EXPR c "${cost} * ${n}")
      string(APPEND scaled " COST ${c}")
    endif()
    string(APPEND content "set_tests_properties(${qname} PROPERTIES WORKING_DIRECTORY ${workdir} "
                          "SKIP_REGULAR_EXPRESSION ${skip}${scaled}${fixed})\n")
  endmacro()
  # The group of suites gathered so far (pack_tests, their names pack_names), written and begun
  # anew.
  macro(qdmill_test_groups_flush)
    if(NOT "${pack_names}" STREQUAL "")
      list(JOIN pack_names "," pack_name)
      qdmill_test_groups_add("${pack_name}" pack_tests)
    endif()
    set(pack_tests "")
    set(pack_names "")
    set(pack_length 0)
  endmacro()
  set(pack_names "")
  qdmill_test_groups_flush()
  foreach(suite IN LISTS suites)
    set(tests ${tests_${suite}})
    list(LENGTH tests count)
    if(count EQUAL 0)
      continue()
    endif()
    set(members ${tests})
    list(TRANSFORM members PREPEND "${suite}.")
    if(count GREATER size)
      # Groups of about equal size: 33 tests make groups of 17 and 16, not 32 and 1.
      qdmill_test_groups_flush()
      math(EXPR groups "(${count} + ${size} - 1) / ${size}")
      set(start 0)
      foreach(g RANGE 1 ${groups})
        math(EXPR end "${count} * ${g} / ${groups}")
        math(EXPR n "${end} - ${start}")
        list(SUBLIST members ${start} ${n} group)
        set(start ${end})
        if(n EQUAL 1)
          set(name "${G_TEST_PREFIX}${group}")
        else()
          set(name "${G_TEST_PREFIX}${suite}#${g}")
        endif()
        qdmill_test_groups_add("${name}" group)
      endforeach()
      continue()
    endif()
    # A suite that fits a group joins the suites before it while the group holds their tests and
    # its name stays short.
    if(count EQUAL 1)
      set(name "${G_TEST_PREFIX}${members}")
    else()
      set(name "${G_TEST_PREFIX}${suite}")
    endif()
    string(LENGTH "${name}" length)
    list(LENGTH pack_tests packed)
    math(EXPR total "${packed} + ${count}")
    math(EXPR joined "${pack_length} + 1 + ${length}")
    if(packed GREATER 0 AND (total GREATER size OR joined GREATER name_limit))
      qdmill_test_groups_flush()
    endif()
    if(packed EQUAL 0 OR "${pack_names}" STREQUAL "")
      set(joined ${length})
    endif()
    list(APPEND pack_tests ${members})
    list(APPEND pack_names "${name}")
    set(pack_length ${joined})
  endforeach()
  qdmill_test_groups_flush()
  file(WRITE "${file}" "${content}")
endfunction()

# zv_test(<name> LABEL <unit|integration|gui|peer> SOURCES ... [LIBS ...] [TIMEOUT s] [COST s]
#         [LIVE | TIMING | SERIAL])
# One GoogleTest executable registered with CTest under one label.
# LIVE: a test of live streams, whose packets and pacing suffer when other tests overload the
# machine. It takes ZV_LIVE_TEST_SLOTS of ctest's slots, so that fewer tests run beside it than
# there are processors; where ctest has no more slots than that, it runs alone.
# TIMING: a LIVE test that checks the control's output against tight times (a resumed recording's
# first picture, retry periods, the IP finder's search window); these also run apart from one
# another.
# SERIAL: runs alone, for a test that no load beside it may slow: a window manager's answers, sound
# played without a gap.
# COST: the seconds a long test takes on an idle machine. ctest starts the costliest tests first,
# and a fresh build folder has no timings of its own yet.
set(ZV_LIVE_TEST_SLOTS 3)
function(zv_test name)
  cmake_parse_arguments(ARG "LIVE;TIMING;SERIAL" "LABEL;TIMEOUT;COST" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LABEL MATCHES "^(unit|integration|gui|peer)$")
    message(FATAL_ERROR "zv_test(${name}): LABEL must be unit, integration, gui or peer")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" RUN_SERIAL ${ARG_SERIAL})
  if(ARG_LIVE OR ARG_TIMING)
    set_tests_properties(${name} PROPERTIES PROCESSORS ${ZV_LIVE_TEST_SLOTS})
  endif()
  if(ARG_TIMING)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK zv_timing)
  endif()
  if(ARG_COST)
    set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
  endif()
  if(ZV_SANITIZE)
    # Appended, so that options of the caller's (a log path) stay; the test's programs inherit it.
    set_tests_properties(${name} PROPERTIES ENVIRONMENT_MODIFICATION
      "LSAN_OPTIONS=string_append::suppressions=${PROJECT_SOURCE_DIR}/tools/testsupport/lsan_suppressions.txt:print_suppressions=0")
  endif()
endfunction()

# zv_benchmark(<name> SOURCES ... [LIBS ...]): a Google Benchmark executable (not a test).
function(zv_benchmark name)
  if(NOT ZV_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# An empty target for a folder whose code comes with a later piece of work.
function(zv_placeholder name)
  add_library(${name} INTERFACE)
endfunction()

# Helpers that every room's tests use, so that labels, timeouts and the
# backend choice are set in one place.
include(GoogleTest)
find_package(GTest REQUIRED)
if(LP_SANITIZE)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/sanitizer-reports)
endif()

# Every Link peer on a network meets every other. Where the machine allows
# it, a test that opens one runs in a network namespace of its own with
# only loopback (tests/own_network.sh), so that tests of one run, of two
# runs at once or a player running beside them never meet; the trial here
# says whether it does.
execute_process(
  COMMAND sh ${CMAKE_SOURCE_DIR}/tests/own_network.sh sh -c [=[test "$LUMENPLAY_OWN_NETWORK" = 1]=]
  RESULT_VARIABLE LP_OWN_NETWORK_TRIAL OUTPUT_QUIET ERROR_QUIET)
if(LP_OWN_NETWORK_TRIAL EQUAL 0)
  set(LP_OWN_NETWORK ON)
else()
  set(LP_OWN_NETWORK OFF)
  message(STATUS "No network namespace of their own for the Link tests: they hold the lock link_network")
endif()

# lp_test(NAME <name> LABEL unit|integration|e2e SOURCES ... LIBS ... [TIMEOUT s]
#         [RESOURCE_LOCK name] [HEADLESS] [NO_LEAK_CHECK] [OWN_NETWORK])
# HEADLESS: the test uses the platform's services, on the headless backend
# that its main installs before the first test. Without it the test's main
# is Google Test's own, and a test that needs a backend installs one.
# RESOURCE_LOCK: ctest runs no two tests holding the same lock at once.
# NO_LEAK_CHECK: the address build looks for no leaks at the test's exit
# (see below).
# OWN_NETWORK: the test opens Link peers. It runs in a network of its own;
# where the machine has none to give, it holds the lock link_network, so
# that at least the tests of one run never meet.
function(lp_test)
  cmake_parse_arguments(T "HEADLESS;NO_LEAK_CHECK;OWN_NETWORK" "NAME;LABEL;TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS"
                        ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  # One target per label builds that label's tests and what they run:
  # `cmake --build B --target unit_tests integration_tests`.
  if(NOT TARGET ${T_LABEL}_tests)
    add_custom_target(${T_LABEL}_tests)
  endif()
  add_dependencies(${T_LABEL}_tests ${T_NAME})
  if(T_HEADLESS)
    set(main lp_headless_test_main)
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ${main} GTest::gtest GTest::gmock Threads::Threads)
  target_compile_options(${T_NAME} PRIVATE ${LP_WARNINGS})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(env "LUMENPLAY_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "LUMENPLAY_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(T_LABEL STREQUAL "unit")
    list(APPEND env "LUMENPLAY_BACKEND=headless")
  endif()
  # Sanitizer builds skip what Mesa's driver does on its own and stop at the
  # first undefined behaviour, so that a finding fails its test. Every
  # report, also one from a player a test starts, is written to a file in
  # sanitizer-reports/ of the build folder, which .ci/run checks is empty.
  set(supp ${CMAKE_SOURCE_DIR}/tests/sanitizer)
  set(reports ${CMAKE_BINARY_DIR}/sanitizer-reports)
  if(LP_SANITIZE STREQUAL "address")
    # Leaks are looked for in the unit tests. In the X tests LeakSanitizer's
    # own stop of every thread at exit crashes now and then ("Tracer caught
    # signal 11") among the X and Mesa threads, which is no finding; so it
    # does at the end of a unit test marked NO_LEAK_CHECK.
    set(asan_options "log_path=${reports}/asan")
    if(T_LABEL STREQUAL "integration" OR T_NO_LEAK_CHECK)
      string(APPEND asan_options ":detect_leaks=0")
    endif()
    list(APPEND env "ASAN_OPTIONS=${asan_options}"
      "LSAN_OPTIONS=suppressions=${supp}/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=${reports}/ubsan")
  elseif(LP_SANITIZE STREQUAL "thread")
    list(APPEND env "TSAN_OPTIONS=suppressions=${supp}/tsan.supp:log_path=${reports}/tsan")
  endif()
  # The variables go in through env(1) as the tests' launcher: CMake 3.25's
  # discovered tests keep only the first entry of a listed ENVIRONMENT.
  set(launcher env ${env})
  set(locks ${T_RESOURCE_LOCK})
  if(T_OWN_NETWORK AND LP_OWN_NETWORK)
    set(launcher sh ${CMAKE_SOURCE_DIR}/tests/own_network.sh ${launcher})
  elseif(T_OWN_NETWORK)
    list(APPEND locks link_network)
  endif()
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  set(lock "")
  if(locks)
    set(lock RESOURCE_LOCK ${locks})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 30
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ${lock})
endfunction()

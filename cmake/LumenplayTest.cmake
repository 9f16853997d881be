# Helpers that every room's tests use, so that labels, timeouts and the
# backend choice are set in one place.
include(GoogleTest)
find_package(GTest REQUIRED)
if(LP_SANITIZE)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/sanitizer-reports)
endif()

# lp_test(NAME <name> LABEL unit|integration|e2e SOURCES ... LIBS ... [TIMEOUT s]
#         [RESOURCE_LOCK name] [HEADLESS] [NO_LEAK_CHECK])
# HEADLESS: the test uses the platform's services, on the headless backend
# that its main installs before the first test. Without it the test's main
# is Google Test's own, and a test that needs a backend installs one.
# RESOURCE_LOCK: ctest runs no two tests holding the same lock at once (the
# Link tests: every Link peer of the machine meets every other).
# NO_LEAK_CHECK: the address build looks for no leaks at the test's exit
# (see below).
function(lp_test)
  cmake_parse_arguments(T "HEADLESS;NO_LEAK_CHECK" "NAME;LABEL;TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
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
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "env;${env}")
  set(lock "")
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 30
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ${lock})
endfunction()

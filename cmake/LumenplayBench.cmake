# lp_bench(NAME <name> SOURCES ... LIBS ...): a Google Benchmark executable in
# build/bench/, run by `make bench`.
find_package(benchmark REQUIRED)
function(lp_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  target_compile_options(${B_NAME} PRIVATE ${LP_WARNINGS})
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

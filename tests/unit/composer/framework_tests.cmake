# The composition framework's tests, included by this folder's CMakeLists.txt.
lp_test(NAME composer_framework_test LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/patch_graph_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/value_snapshot_test.cpp
  LIBS lp_composer)

lp_test(NAME composer_renderer_test LABEL unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/renderer_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/renderer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/parameter_view_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/source_patches_test.cpp
  LIBS lp_composer)
lp_link_whole(composer_renderer_test lp_backends)

add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/plugins ${CMAKE_CURRENT_BINARY_DIR}/plugins)
foreach(test composer_plugin_test composer_plugin_policy_test)
  string(REPLACE "composer_" "" source ${test})
  lp_test(NAME ${test} LABEL unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/${source}.cpp LIBS lp_composer)
  target_compile_definitions(${test} PRIVATE LP_TEST_PLUGIN_DIR="${LP_TEST_PLUGIN_DIR}")
  add_dependencies(${test} lp_test_plugins)
endforeach()

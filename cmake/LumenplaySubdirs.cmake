# Adds every direct subfolder that has a CMakeLists.txt: each folder's own
# CMakeLists.txt is the whole list of what it builds.
macro(lp_add_subfolders)
  file(GLOB _lp_children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _lp_children)
  foreach(_lp_child ${_lp_children})
    if(IS_DIRECTORY ${_lp_child} AND EXISTS ${_lp_child}/CMakeLists.txt)
      add_subdirectory(${_lp_child})
    endif()
  endforeach()
endmacro()

# The headless backend's files, included by platform/backends/CMakeLists.txt.
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
list(APPEND LP_BACKEND_SOURCES ${CMAKE_CURRENT_LIST_DIR}/egl_offscreen_context.cpp)
list(APPEND LP_BACKEND_LIBS OpenGL::EGL OpenGL::OpenGL)

# The headless backend's files, included by platform/backends/CMakeLists.txt.
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
list(APPEND LP_BACKEND_SOURCES ${CMAKE_CURRENT_LIST_DIR}/egl_offscreen_context.cpp)
list(APPEND LP_BACKEND_LIBS OpenGL::EGL OpenGL::OpenGL)

# Graphics and video: display services, the GL service, the display clock.
list(APPEND LP_BACKEND_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/headless_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/headless_display_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/headless_gl_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/headless_display_clock.cpp)
list(APPEND LP_BACKEND_LIBS lp_graphics lp_video)

# The window system, with the test API that plays its user.
list(APPEND LP_BACKEND_SOURCES ${CMAKE_CURRENT_LIST_DIR}/headless_window_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/headless_paint_surface.cpp)
list(APPEND LP_BACKEND_LIBS lp_appkit)

# The SDL backend's files, included by platform/backends/CMakeLists.txt.
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
pkg_check_modules(SDL_BACKEND REQUIRED IMPORTED_TARGET sdl2 x11 xrandr xext)
list(APPEND LP_BACKEND_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/sdl_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_window_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_paint_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_event_translator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_key_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_gl_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_display_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_extras.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_gamma_fader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_bare_swap_loop.cpp)
list(APPEND LP_BACKEND_LIBS PkgConfig::SDL_BACKEND OpenGL::OpenGL lp_appkit lp_graphics lp_video)

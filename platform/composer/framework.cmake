# The composition framework's files, included by this folder's
# CMakeLists.txt: compositions, renderers, the patch graph and its patch
# classes, plug-in loading and the parameter view.
target_sources(lp_composer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/qc_port_attributes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_type.cpp
  ${CMAKE_CURRENT_LIST_DIR}/appkit_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/composer_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qc_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qc_patch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qc_iterator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patch_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/composition_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qc_composition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugin_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qc_plug_in.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gf_node_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/value_snapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qc_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qc_composition_parameter_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patches/builtin_patches.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patches/macro_patches.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patches/plugin_patch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patches/composition_location.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patches/image_texture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patches/blend_mode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patches/shader_ports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patches/clear_patch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patches/isf_patch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patches/shadertoy_patch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patches/appkit_lua_bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patches/lua_patch.cpp
)
target_link_libraries(lp_composer PUBLIC lp_appkit lp_graphics lp_foundation PRIVATE ${CMAKE_DL_LIBS})

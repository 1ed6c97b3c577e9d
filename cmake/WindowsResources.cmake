# The Windows program's icon, version block and manifest (tfm_program_resources).
# The icon is rendered at build time from the program's vector art by a host
# tool (tools/make-icon), built with the host's compiler.
include(ExternalProject)

set(TFM_APP_ICON_ART ${CMAKE_SOURCE_DIR}/resources/images/application-icon.txt)
set(TFM_APP_ICON_PICTURE application-icon)

set(TFM_MAKE_ICON_DIR ${CMAKE_BINARY_DIR}/make-icon)
ExternalProject_Add(tfm_make_icon
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools/make-icon
  BINARY_DIR ${TFM_MAKE_ICON_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_C_COMPILER=cc -DCMAKE_CXX_COMPILER=c++
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${TFM_MAKE_ICON_DIR}/make_icon)

set(TFM_WINDOWS_RESOURCE_DIR ${CMAKE_BINARY_DIR}/windows-resources)
set(TFM_APP_ICON_FILE ${TFM_WINDOWS_RESOURCE_DIR}/tessarion-migrator.ico)
set(TFM_MANIFEST_FILE ${CMAKE_SOURCE_DIR}/resources/windows/tessarion-migrator.manifest)
add_custom_command(OUTPUT ${TFM_APP_ICON_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TFM_WINDOWS_RESOURCE_DIR}
  COMMAND ${TFM_MAKE_ICON_DIR}/make_icon ${TFM_APP_ICON_ART} ${TFM_APP_ICON_PICTURE}
          ${TFM_APP_ICON_FILE} 16 20 24 32 40 48 64 256
  DEPENDS tfm_make_icon ${TFM_APP_ICON_ART}
  VERBATIM)
add_custom_target(tfm_app_icon DEPENDS ${TFM_APP_ICON_FILE})

configure_file(${CMAKE_SOURCE_DIR}/resources/windows/program.rc.in
  ${TFM_WINDOWS_RESOURCE_DIR}/program.rc @ONLY)
add_library(tfm_program_resources OBJECT ${TFM_WINDOWS_RESOURCE_DIR}/program.rc)
set_source_files_properties(${TFM_WINDOWS_RESOURCE_DIR}/program.rc PROPERTIES
  OBJECT_DEPENDS "${TFM_APP_ICON_FILE};${TFM_MANIFEST_FILE}")
add_dependencies(tfm_program_resources tfm_app_icon)

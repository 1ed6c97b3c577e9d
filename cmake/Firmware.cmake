# The two firmware images travel inside the program. Real images are given as
# file paths; without them, marked placeholder images are generated so that
# every build works. The library tfm_firmware registers them by name.
set(TFM_FIRMWARE_MIGRATION "" CACHE FILEPATH "Migration firmware image (7.16.1.16)")
set(TFM_FIRMWARE_FINAL "" CACHE FILEPATH "Final firmware image (7.16.8.40)")

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TFM_FIRMWARE_DIR ${CMAKE_BINARY_DIR}/firmware)
file(MAKE_DIRECTORY ${TFM_FIRMWARE_DIR})

function(tfm_firmware_image VAR GIVEN VERSION SIZE)
  if(GIVEN)
    set(${VAR} ${GIVEN} PARENT_SCOPE)
    message(STATUS "Firmware ${VERSION}: ${GIVEN}")
  else()
    set(out ${TFM_FIRMWARE_DIR}/placeholder-${VERSION}.bin)
    add_custom_command(OUTPUT ${out}
      COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/resources/make_placeholder_firmware.py
              ${VERSION} ${SIZE} ${out}
      DEPENDS ${CMAKE_SOURCE_DIR}/resources/make_placeholder_firmware.py
      VERBATIM)
    set(${VAR} ${out} PARENT_SCOPE)
    message(STATUS "Firmware ${VERSION}: placeholder image")
  endif()
endfunction()

tfm_firmware_image(TFM_FW_MIGRATION_FILE "${TFM_FIRMWARE_MIGRATION}" 7.16.1.16 3670016)
tfm_firmware_image(TFM_FW_FINAL_FILE "${TFM_FIRMWARE_FINAL}" 7.16.8.40 4718592)
set(TFM_FW_MIGRATION_FILE ${TFM_FW_MIGRATION_FILE} CACHE INTERNAL "")
set(TFM_FW_FINAL_FILE ${TFM_FW_FINAL_FILE} CACHE INTERNAL "")

if(WIN32)
  # RCDATA resources named by version, found with FindResource at run time.
  configure_file(${CMAKE_SOURCE_DIR}/resources/firmware.rc.in ${TFM_FIRMWARE_DIR}/firmware.rc @ONLY)
  add_library(tfm_firmware OBJECT ${TFM_FIRMWARE_DIR}/firmware.rc)
  set_source_files_properties(${TFM_FIRMWARE_DIR}/firmware.rc PROPERTIES
    OBJECT_DEPENDS "${TFM_FW_MIGRATION_FILE};${TFM_FW_FINAL_FILE}")
else()
  configure_file(${CMAKE_SOURCE_DIR}/resources/firmware_images.S.in ${TFM_FIRMWARE_DIR}/firmware_images.S @ONLY)
  set_source_files_properties(${TFM_FIRMWARE_DIR}/firmware_images.S PROPERTIES
    OBJECT_DEPENDS "${TFM_FW_MIGRATION_FILE};${TFM_FW_FINAL_FILE}")
  # An object library, so the registration is linked even though nothing
  # refers to it by name.
  add_library(tfm_firmware OBJECT
    ${TFM_FIRMWARE_DIR}/firmware_images.S
    ${CMAKE_SOURCE_DIR}/resources/firmware_images.cpp)
  target_link_libraries(tfm_firmware PRIVATE tfm_core)
endif()
add_custom_target(tfm_firmware_files DEPENDS ${TFM_FW_MIGRATION_FILE} ${TFM_FW_FINAL_FILE})
add_dependencies(tfm_firmware tfm_firmware_files)

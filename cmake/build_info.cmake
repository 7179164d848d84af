# Version fields of this build, written into the generated header
# platform/os/build_info.h below the platform library's binary folder; the
# header stays as it is when a configure changes none of them. The build
# time goes into platform/os/build_time.h, stamped by zelk_stamp_build_time
# when the build compiles a changed source of the library (SOURCE_DATE_EPOCH,
# when set, fixes it for reproducible builds).
set(ZELK_PRODUCT_NAME "Zelk")
set(ZELK_RELEASE "6.2.0")
set(ZELK_FILE_VERSION_1 6)
set(ZELK_FILE_VERSION_2 2)
set(ZELK_FILE_VERSION_3 0)
set(ZELK_FILE_VERSION_4 0)
set(ZELK_PORT_NUMBER 1)
math(EXPR ZELK_WORD_BITS "${CMAKE_SIZEOF_VOID_P} * 8")
set(ZELK_PORT_ID "${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR} port ${ZELK_PORT_NUMBER} ${ZELK_WORD_BITS}-bit")
set(ZELK_NOTICE_LINE "Zelk platform layer, ${CMAKE_SYSTEM_NAME} port")
# The version-selection lines, each behind a 10-character what-string marker.
set(ZELK_CONFIG_LINE_1 "@(#)conf: release ${ZELK_RELEASE} file version ${ZELK_FILE_VERSION_1}.${ZELK_FILE_VERSION_2}.${ZELK_FILE_VERSION_3}.${ZELK_FILE_VERSION_4}")
set(ZELK_CONFIG_LINE_2 "@(#)conf: port ${ZELK_PORT_NUMBER} ${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR} ${ZELK_WORD_BITS}-bit ${CMAKE_BUILD_TYPE}")

configure_file(${PROJECT_SOURCE_DIR}/src/platform/os/build_info.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/platform/os/build_info.h @ONLY)

# zelk_stamp_build_time(TARGET SOURCES...): TARGET's generated
# platform/os/build_time.h, written again whenever one of SOURCES changes.
function(zelk_stamp_build_time target)
  set(header ${CMAKE_CURRENT_BINARY_DIR}/generated/platform/os/build_time.h)
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${header} -P ${PROJECT_SOURCE_DIR}/cmake/build_time.cmake
    DEPENDS ${ARGN} ${PROJECT_SOURCE_DIR}/cmake/build_time.cmake
    COMMENT "Stamping the build time of ${target}")
  target_sources(${target} PRIVATE ${header})
endfunction()

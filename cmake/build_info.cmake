# Version fields of this build, written into the generated header
# platform/os/build_info.h below the platform library's binary folder.
# The build time is taken when the build is configured (SOURCE_DATE_EPOCH,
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
string(TIMESTAMP ZELK_BUILD_TIME "%a %Y/%m/%d %H:%M:%S")
set(ZELK_RELEASE_BUILD_LINE "release build: ${ZELK_BUILD_TIME}")
# The version-selection lines, each behind a 10-character what-string marker.
set(ZELK_CONFIG_LINE_1 "@(#)conf: release ${ZELK_RELEASE} file version ${ZELK_FILE_VERSION_1}.${ZELK_FILE_VERSION_2}.${ZELK_FILE_VERSION_3}.${ZELK_FILE_VERSION_4}")
set(ZELK_CONFIG_LINE_2 "@(#)conf: port ${ZELK_PORT_NUMBER} ${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR} ${ZELK_WORD_BITS}-bit ${CMAKE_BUILD_TYPE}")

configure_file(${PROJECT_SOURCE_DIR}/src/platform/os/build_info.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/platform/os/build_info.h @ONLY)

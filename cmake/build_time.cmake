# Writes the release-build line with the time of this build into the header
# OUTPUT (cmake -DOUTPUT=... -P build_time.cmake; build_info.cmake runs it).
# SOURCE_DATE_EPOCH, when set, gives the time instead.
string(TIMESTAMP build_time "%a %Y/%m/%d %H:%M:%S")
file(WRITE ${OUTPUT} "// The time of this build; stamped by cmake/build_time.cmake.\n"
                     "#pragma once\n"
                     "#define ZELK_BUILD_RELEASE_LINE \"release build: ${build_time}\"\n")

# Writes the SHA-256 checksums of FILES to OUTPUT, one line per file as
# sha256sum prints them, each file named relative to OUTPUT's folder.
#
# usage: cmake -D OUTPUT=bin/SHA256SUMS -D "FILES=a;b;..." -P checksums.cmake
if(NOT DEFINED OUTPUT OR NOT DEFINED FILES)
    message(FATAL_ERROR "usage: cmake -D OUTPUT=SUMS_FILE -D FILES=FILE;... -P checksums.cmake")
endif()
get_filename_component(folder ${OUTPUT} DIRECTORY)
set(text "# Written by the build (cmake/checksums.cmake) from the executables below; do not edit.\n")
foreach(file IN LISTS FILES)
    file(SHA256 ${file} sum)
    file(RELATIVE_PATH name ${folder} ${file})
    string(APPEND text "${sum}  ${name}\n")
endforeach()
# Through a temporary file, so that an interrupted run leaves no partial list.
file(WRITE ${OUTPUT}.tmp "${text}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})

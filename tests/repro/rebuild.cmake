# Copies the files that git tracks in SOURCE_DIR to a fresh temporary folder,
# configures them into a build folder of another name, builds the executables
# that CHECKSUMS lists on another date, and compares each with its checksum;
# then checks that a changed description rebuilds its own build alone. The
# copy is removed whatever the outcome, unless KEEP is set, which keeps a
# failed run's copy for inspection.
#
# usage: cmake -D SOURCE_DIR=... -D CHECKSUMS=.../bin/SHA256SUMS -D GIT=git
#              -D GENERATOR=Ninja [-D KEEP=ON] [-D MAKE_PROGRAM=...] [-D BUILD_TYPE=...]
#              [-D C_COMPILER=... -D CXX_COMPILER=... -D ASM_COMPILER=...]
#              -P rebuild.cmake
foreach(name SOURCE_DIR CHECKSUMS GENERATOR)
    if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
        message(FATAL_ERROR "usage: cmake -D SOURCE_DIR=... -D CHECKSUMS=... -D GENERATOR=... "
                            "-P rebuild.cmake")
    endif()
endforeach()
if(NOT GIT)
    set(GIT git)
endif()

execute_process(
    COMMAND ${GIT} -c core.quotePath=off -C ${SOURCE_DIR} ls-files
    OUTPUT_VARIABLE tracked RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
    message("${SOURCE_DIR}: not a git checkout, skipped")
    return()
endif()
string(REPLACE "\n" ";" tracked "${tracked}")

if(NOT EXISTS ${CHECKSUMS})
    message(FATAL_ERROR "${CHECKSUMS}:0: missing; build the project first")
endif()
file(STRINGS ${CHECKSUMS} lines)
set(builds "")
set(number 0)
foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^#")
        continue()
    endif()
    if(NOT line MATCHES "^([0-9a-f]+)  (.+)$")
        message(FATAL_ERROR "${CHECKSUMS}:${number}: not a line of sha256sum")
    endif()
    list(APPEND builds ${CMAKE_MATCH_2})
    set(expected_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
    set(line_${CMAKE_MATCH_2} ${number})
endforeach()
if(NOT builds)
    message(FATAL_ERROR "${CHECKSUMS}:0: lists no executable")
endif()

if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
    set(temp_root $ENV{TMPDIR})
else()
    set(temp_root /tmp)
endif()
string(RANDOM LENGTH 10 ALPHABET abcdefghijklmnopqrstuvwxyz0123456789 tag)
set(work ${temp_root}/lockmsg-rebuild-${tag})
set(copy ${work}/tree)
set(binary ${work}/out)

# Ends the test with `why`, leaving the temporary directory as it was unless
# KEEP asks for the copy.
function(fail why)
    if(KEEP)
        message(FATAL_ERROR "${why}\nthe copy stays in ${work}")
    endif()
    file(REMOVE_RECURSE ${work})
    message(FATAL_ERROR "${why}\n(run with -D KEEP=ON to keep the copy)")
endfunction()

# Only what a fresh clone holds: no build folder, no untracked file.
foreach(file IN LISTS tracked)
    if(EXISTS ${SOURCE_DIR}/${file} AND NOT IS_DIRECTORY ${SOURCE_DIR}/${file})
        get_filename_component(parent ${copy}/${file} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        file(COPY_FILE ${SOURCE_DIR}/${file} ${copy}/${file})
    endif()
endforeach()

set(configure ${CMAKE_COMMAND} -S ${copy} -B ${binary} -G ${GENERATOR})
foreach(setting MAKE_PROGRAM BUILD_TYPE C_COMPILER CXX_COMPILER ASM_COMPILER)
    if(DEFINED ${setting} AND NOT "${${setting}}" STREQUAL "")
        list(APPEND configure -DCMAKE_${setting}=${${setting}})
    endif()
endforeach()

# The compiler takes __DATE__ and __TIME__ from SOURCE_DATE_EPOCH, so the
# second build sees a day and a time of day that no ordinary build of this
# tree sees (2000-02-29 12:34:56 UTC): a date compiled into the executables
# shows as a difference even when both builds are made on the same day.
set(build_date "Feb 29 2000 12:34:56")
set(ENV{SOURCE_DATE_EPOCH} 951827696)

function(run)
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        fail("${out}\n${ARGN}: failed (${status})")
    endif()
endfunction()
run(${configure})
run(${CMAKE_COMMAND} --build ${binary} --target ${builds})

set(differ 0)
foreach(build IN LISTS builds)
    set(rebuilt ${binary}/bin/${build})
    set(where "${CHECKSUMS}:${line_${build}}")
    if(NOT EXISTS ${rebuilt})
        message("${where}: ${build} was not built again")
        math(EXPR differ "${differ} + 1")
        continue()
    endif()
    file(SHA256 ${rebuilt} sum)
    if(NOT sum STREQUAL "${expected_${build}}")
        message("${where}: ${build} built again differs: ${rebuilt} has ${sum}")
        math(EXPR differ "${differ} + 1")
    endif()
endforeach()
if(differ GREATER 0)
    fail("${differ} executables differ")
endif()
list(LENGTH builds count)
message("${count} executables built again in ${binary} on ${build_date} are identical")

# A changed description regenerates and relinks its own build and nothing
# else: building again after touching one runs that build's three steps
# (besides CMake's check of its globbed folders).
if(GENERATOR STREQUAL "Ninja")
    set(touched lockmsg16)
    file(TOUCH ${copy}/builds/${touched}.desc)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${binary} --target ${builds}
                    OUTPUT_VARIABLE out RESULT_VARIABLE status)
    string(REGEX MATCHALL "\\[[1-9][0-9]*/[0-9]+\\] [^\n]*" steps "${out}")
    list(LENGTH steps step_count)
    set(foreign "")
    foreach(step IN LISTS steps)
        if(NOT step MATCHES "${touched}[^0-9]|${touched}$")
            list(APPEND foreign "${step}")
        endif()
    endforeach()
    if(NOT status EQUAL 0 OR NOT step_count EQUAL 3 OR foreign)
        fail("builds/${touched}.desc:1: after it changed, the build ran "
             "${step_count} steps instead of its own three:\n${out}")
    endif()
    message("a changed ${touched}.desc rebuilds ${touched} alone")
endif()
file(REMOVE_RECURSE ${work})

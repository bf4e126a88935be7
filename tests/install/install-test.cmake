# Installs the build tree into a fresh prefix, builds the consumer program against it the way a
# user would (MODE "cmake": find_package(OstrelGeom); MODE "pkgconfig": a compiler command from
# pkg-config) and runs it on each database.
#
# Inputs (-D): BUILD_DIR SOURCE_DIR WORK_DIR CONSUMER_DIR MODE EXPECTED_VERSION LIBDIR CXX
# PKG_CONFIG GENERATOR SQLITE3 FIXTURE_SQL, and EXAMPLES, a "|"-separated list of further
# databases to run on.
cmake_minimum_required(VERSION 3.16)

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
    endif()
    set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

run("installing the build tree" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

# The installed package must stand on its own: no path into the source or build tree.
file(GLOB_RECURSE package_files "${prefix}/${LIBDIR}/cmake/*" "${prefix}/${LIBDIR}/pkgconfig/*")
if(NOT package_files)
    message(FATAL_ERROR "no CMake package or pkg-config file under ${prefix}/${LIBDIR}")
endif()
foreach(file IN LISTS package_files)
    file(READ "${file}" text)
    foreach(tree "${SOURCE_DIR}" "${BUILD_DIR}")
        string(FIND "${text}" "${tree}" at)
        if(NOT at EQUAL -1)
            message(FATAL_ERROR "${file} refers to the tree ${tree}")
        endif()
    endforeach()
endforeach()

set(consumer "${WORK_DIR}/consumer")
if(MODE STREQUAL "cmake")
    run("configuring the consumer with find_package(OstrelGeom)" "${CMAKE_COMMAND}"
        -S "${CONSUMER_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
        "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_PREFIX_PATH=${prefix}"
        "-DEXPECTED_VERSION=${EXPECTED_VERSION}")
    run("building the consumer" "${CMAKE_COMMAND}" --build "${WORK_DIR}/build")
    set(consumer "${WORK_DIR}/build/consumer")
elseif(MODE STREQUAL "pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
    run("asking pkg-config for the version" "${PKG_CONFIG}" --modversion ostrelgeom)
    string(STRIP "${run_output}" version)
    if(NOT version STREQUAL EXPECTED_VERSION)
        message(FATAL_ERROR "pkg-config reports ostrelgeom ${version}, expected ${EXPECTED_VERSION}")
    endif()
    run("asking pkg-config for the flags" "${PKG_CONFIG}" --static --cflags --libs ostrelgeom)
    separate_arguments(flags UNIX_COMMAND "${run_output}")
    run("compiling the consumer with pkg-config's flags" "${CXX}" -std=c++17
        "${CONSUMER_DIR}/main.cpp" ${flags} -o "${consumer}")
else()
    message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()

set(fixture "${WORK_DIR}/fixture.g")
run("writing the fixture database" "${SQLITE3}" "${fixture}" ".read ${FIXTURE_SQL}")

string(REPLACE "|" ";" examples "${EXAMPLES}")
foreach(db "${fixture}" ${examples})
    run("running the consumer on ${db}" "${consumer}" "${db}")
    message(STATUS "${db}:\n${run_output}")
    string(FIND "${run_output}" "library version ${EXPECTED_VERSION}\n" at)
    if(NOT at EQUAL 0)
        message(FATAL_ERROR "the consumer did not report version ${EXPECTED_VERSION}")
    endif()
endforeach()

# Installs the build into a prefix of its own, then checks what a host
# program meets there: versioned libraries that run from where they are put
# (no run path into the build tree), a system library that exports the
# factory and nothing else, a CMake package a host builds against, and the
# host programs loading the library by its SONAME.
#
# Run by ctest with cmake -P; the variables come from tests/install.

# Runs a command; fails with its output unless it exits 0.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "command failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(libdir ${prefix}/${LIBDIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(file ${LIBDIR}/libidxlucene.so ${LIBDIR}/libidxplatform.so ${LIBDIR}/${SONAME}
        bin/idxhost bin/idxgateway bin/idxsample
        include/idxlucene/core/idx_app_factory.h
        ${LIBDIR}/cmake/idxlucene/idxluceneConfig.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
if(NOT IS_SYMLINK ${libdir}/libidxlucene.so OR NOT IS_SYMLINK ${libdir}/${SONAME})
  message(FATAL_ERROR "the library's link name and SONAME are not links to its versioned file")
endif()

# Every installed object: SONAMEs carry the major version, and a run path
# is relative to where the object is.
file(GLOB installed ${libdir}/*.so.* ${prefix}/bin/*)
foreach(object IN LISTS installed)
  if(IS_SYMLINK ${object})
    continue()
  endif()
  run(${READELF} -d ${object})
  string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^\n]*\\[[^]\n]*\\]" paths "${run_output}")
  foreach(entry IN LISTS paths)
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" path "${entry}")
    string(REPLACE ":" ";" dirs "${path}")
    foreach(dir IN LISTS dirs)
      if(NOT dir MATCHES "^\\$ORIGIN(/|$)")
        message(FATAL_ERROR "${object} has the run path ${dir}, which is not relative to it")
      endif()
    endforeach()
  endforeach()
  if(object MATCHES "\\.so\\.")
    string(REGEX MATCH "\\(SONAME\\)[^\n]*\\[([^]\n]*)\\]" soname "${run_output}")
    if(NOT CMAKE_MATCH_1 MATCHES "^lib[a-z]+\\.so\\.[0-9]+$")
      message(FATAL_ERROR "${object} has no versioned SONAME: ${soname}")
    endif()
  endif()
endforeach()

# The system library exports its factory and nothing else.
run(${NM} -D --defined-only ${libdir}/${SONAME})
string(REGEX MATCHALL "[^\n]+" lines "${run_output}")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" symbol "${line}")
  list(APPEND exported ${symbol})
endforeach()
if(NOT exported STREQUAL "_ZN2I218CreateIdxLuceneAppEm")
  list(JOIN exported "\n  " exported)
  message(FATAL_ERROR "${SONAME} should export the factory alone; it exports:\n  ${exported}")
endif()

# A host program of its own, built against the package and run.
run(${CMAKE_COMMAND} -S ${HOST_SOURCE_DIR} -B ${WORK_DIR}/host
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/host)
run(${WORK_DIR}/host/tinyhost)
if(NOT run_output MATCHES "tinyhost: factory ok")
  message(FATAL_ERROR "the host program did not finish: ${run_output}")
endif()

# The installed host loads the library by its SONAME from beside itself and
# hands it a request; no service answers, so the request fails, but it
# reaches the application's handler.
run(${CMAKE_COMMAND} -E make_directory ${WORK_DIR}/data)
execute_process(COMMAND ${prefix}/bin/idxhost --set IDX_DATA_ROOT=${WORK_DIR}/data
                        --solr-url http://127.0.0.1:1 send ${SAMPLE_REQUEST}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT out MATCHES "request 1 \\(data aging, [^\n]*\\): accepted")
  message(FATAL_ERROR "the installed idxhost did not run the library (${status}):\n${out}\n${err}")
endif()

# Installing: both libraries, the host programs, the headers a host program
# builds against and a CMake package, so that a host finds the library with
# find_package(idxlucene). Headers go to include/idxlucene/ in their source
# folders (#include "core/idx_app_factory.h"), libraries and programs to the
# usual folders. The Runtime component is what runs an index server; the
# Development component adds the headers, the unversioned link names and the
# package files.
include(CMakePackageConfigHelpers)

# The headers in `out`: the `headers` named (relative to the source tree)
# and every header they include by a quoted name, transitively.
function(idx_header_closure out)
  set(pending ${ARGN})
  set(closure "")
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST closure)
      continue()
    endif()
    list(APPEND closure ${header})
    file(STRINGS ${CMAKE_SOURCE_DIR}/${header} includes REGEX "^#include \"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND pending ${included})
    endforeach()
  endwhile()
  set(${out} ${closure} PARENT_SCOPE)
endfunction()

# The platform's public headers are the ones whose declarations it exports.
file(GLOB_RECURSE IDX_PLATFORM_HEADERS RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/platform/*.h)
set(IDX_PUBLIC_HEADERS core/idx_app_factory.h)
foreach(header IN LISTS IDX_PLATFORM_HEADERS)
  file(STRINGS ${CMAKE_SOURCE_DIR}/${header} exported REGEX "^#pragma GCC visibility push\\(default\\)")
  if(exported)
    list(APPEND IDX_PUBLIC_HEADERS ${header})
  endif()
endforeach()
idx_header_closure(IDX_PUBLIC_HEADERS ${IDX_PUBLIC_HEADERS})
foreach(header IN LISTS IDX_PUBLIC_HEADERS)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/idxlucene/${folder}
          COMPONENT Development)
endforeach()

install(TARGETS idxlucene idxplatform idxplatform_headers EXPORT idxluceneTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
                NAMELINK_COMPONENT Development)
install(TARGETS idxhost idxgateway idxsample
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)

set(IDX_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/idxlucene)
install(EXPORT idxluceneTargets NAMESPACE idxlucene:: DESTINATION ${IDX_PACKAGE_DIR}
        COMPONENT Development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/idxluceneConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/idxluceneConfig.cmake
                              INSTALL_DESTINATION ${IDX_PACKAGE_DIR})
# A host built against one major version runs with any later minor one: the
# SONAME changes with the major version only.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/idxluceneConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/idxluceneConfig.cmake
              ${CMAKE_BINARY_DIR}/idxluceneConfigVersion.cmake
        DESTINATION ${IDX_PACKAGE_DIR} COMPONENT Development)

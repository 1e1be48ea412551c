# idx_unity_build(TARGET BASE [ALONE...])
#
# Compiles TARGET's sources eight to a unit (CMake's unity build), but for
# the sources named in ALONE, as paths relative to BASE: each of those is
# compiled in a unit of its own. A source goes alone when a name at its
# file scope (a constant, a helper, a type) is also at file scope in
# another source of its target: beside each other, two functions of one
# name would be one overloaded name, and a call could take the other's.
function(idx_unity_build target base)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    file(RELATIVE_PATH relative ${base} ${source})
    if(relative IN_LIST ARGN)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

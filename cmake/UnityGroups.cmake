# Compiles a target's sources in the units a list of cmake/unity-groups.py names: each line of the
# list is "<unit> <source> <source>...", a source relative to <folder>. Only the units whose names
# match <unit regex> are the target's; a source that none of them names compiles alone. The units
# are set for the target's own folder, so that two targets of two folders may compile the same
# sources in units of their own (the library's plain and counted copies, fuzz/CMakeLists.txt).
#
#   qdmill_unity_groups(<target> <list file> <unit regex> <folder>)
function(qdmill_unity_groups target list regex folder)
  file(STRINGS ${list} units REGEX "${regex}")
  foreach(unit IN LISTS units)
    string(REPLACE " " ";" files "${unit}")
    list(POP_FRONT files name)
    list(TRANSFORM files PREPEND ${folder}/)
    set_source_files_properties(${files} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${name})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

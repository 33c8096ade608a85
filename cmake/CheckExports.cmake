# Checks a shared library's interface, for `cmake -P` with
#   LIBRARY   the shared library;
#   MANIFEST  a CMake file that sets `groups`, a list of group names, and per
#             group G: G_names, the functions it exports; optionally G_count,
#             how many they are; and G_headers, G_macro, G_prefix: the headers
#             whose functions marked G_macro and named G_prefix... must be
#             exactly G_names.
# The library must export the names of all groups together and nothing else.
include(${MANIFEST})

# The sorted names of the functions and data `library` exports (its dynamic
# symbol table, versions stripped).
function(exported_names library out)
  execute_process(COMMAND nm -D --defined-only ${library} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${library}")
  endif()
  string(REGEX MATCHALL "[^\n]+" rows "${table}")
  set(names)
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^.* " "" name "${row}")
    string(REGEX REPLACE "@.*$" "" name "${name}")
    list(APPEND names ${name})
  endforeach()
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The sorted names `macro` declares in the files `headers`.
function(declared_names headers macro prefix out)
  set(names)
  foreach(header IN LISTS headers)
    file(READ ${header} text)
    string(REGEX MATCHALL "${macro} [^;]*[ *](${prefix}[a-z_]+)\\(" declarations "${text}")
    foreach(d IN LISTS declarations)
      string(REGEX MATCH "${prefix}[a-z_]+\\($" name "${d}")
      string(REGEX REPLACE "\\($" "" name "${name}")
      list(APPEND names ${name})
    endforeach()
  endforeach()
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

set(all)
foreach(group IN LISTS groups)
  set(names ${${group}_names})
  list(SORT names)
  list(LENGTH names count)
  if(DEFINED ${group}_count AND NOT count EQUAL ${group}_count)
    message(FATAL_ERROR "the ${group} list holds ${count} names, not ${${group}_count}")
  endif()
  if(DEFINED ${group}_headers)
    declared_names("${${group}_headers}" ${${group}_macro} ${${group}_prefix} declared)
    if(NOT declared STREQUAL names)
      message(FATAL_ERROR "the ${group} headers declare a different set:\n  declared: ${declared}\n  expected: ${names}")
    endif()
  endif()
  list(APPEND all ${names})
endforeach()
list(SORT all)

exported_names(${LIBRARY} exported)
if(NOT exported STREQUAL all)
  message(FATAL_ERROR "exported symbols differ from the interface:\n  exported: ${exported}\n  expected: ${all}")
endif()
message(STATUS "exports and headers match: ${groups}")

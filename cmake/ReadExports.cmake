# torvex_read_exports(LIBRARY OUT): the sorted names of the functions and data
# LIBRARY exports (its dynamic symbol table, versions stripped). For the
# -P scripts that check a shared library's interface.
function(torvex_read_exports library out)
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

# check_solver_includes(folder): a fatal error for any include, in the C++
# files under `folder`, of Python or of a path that leaves the folder. Also
# run as a script (cmake -DFOLDER=... -P check_includes.cmake), as the tests do.
function(check_solver_includes folder)
  file(GLOB_RECURSE files "${folder}/*.cpp" "${folder}/*.hpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      if(line MATCHES "[Pp]ython|\\.\\./|\"/|<[^>]*\\.hpp>")
        message(FATAL_ERROR "${file}: the solver includes nothing of Python or outside its folder: ${line}")
      endif()
    endforeach()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED FOLDER)
  check_solver_includes("${FOLDER}")
endif()

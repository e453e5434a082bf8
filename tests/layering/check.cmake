# Builds each probe named in PROBES (name=expect, expect: ok or refused) in BUILD_DIR: a refused
# probe must fail to compile because its header is not found, an ok one must compile. And no
# source of the programs in SOURCE_DIR climbs out of its folder with "../".
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPROBES="a=ok;b=refused" -P check.cmake
set(failed 0)
file(GLOB_RECURSE sources ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/cli/*.h
  ${SOURCE_DIR}/cli/*.cpp ${SOURCE_DIR}/sim/*.h ${SOURCE_DIR}/sim/*.cpp ${SOURCE_DIR}/scope/*.h
  ${SOURCE_DIR}/scope/*.cpp)
foreach(source ${sources})
  file(STRINGS ${source} climbing REGEX "^#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
  if(climbing)
    message(STATUS "FAIL ${source}: ${climbing}")
    set(failed 1)
  endif()
endforeach()
foreach(probe ${PROBES})
  string(REPLACE "=" ";" parts ${probe})
  list(GET parts 0 name)
  list(GET parts 1 expect)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${name}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX MATCH "fatal error: [^\n]*" error "${output}")
  if(expect STREQUAL "ok" AND result EQUAL 0)
    message(STATUS "${name}: compiles")
  elseif(expect STREQUAL "refused" AND NOT result EQUAL 0 AND error MATCHES "No such file")
    message(STATUS "${name}: ${error}")
  else()
    message(STATUS "FAIL ${name}: expected ${expect}, got ${result}\n${output}")
    set(failed 1)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the layering is not as the README's Layout says")
endif()

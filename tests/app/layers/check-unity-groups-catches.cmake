# The unity groups' check, run over records of a small fixture with one of each fault of test units and programs,
# must name every fault and nothing allowed.
set(records ${WORK}/unity-groups-catches)
file(REMOVE_RECURSE ${records})
file(MAKE_DIRECTORY ${records})
file(WRITE ${records}/test-groups.txt "u1 ${FIXTURE}/one.cpp\nu1 ${FIXTURE}/two.cpp\nu1 ${FIXTURE}/three.cpp\nu1 ${FIXTURE}/four.cpp\n")
file(WRITE ${records}/test-groups.programs "p1 ${FIXTURE}/one.cpp\np1 ${FIXTURE}/two.cpp\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DUNITY_GROUPS_DIR=${records} -DSEFTA_SOURCE_DIR=${SOURCE_DIR} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \n]+" " " text "${out}${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed records with faults:\n${text}")
endif()
set(expected
  "`helper` is defined by ${FIXTURE}/one.cpp and declared by a header of another file of unit u1"
  "`Shared` is defined by ${FIXTURE}/one.cpp and ${FIXTURE}/two.cpp (unit u1)"
  "`Shared` is defined by ${FIXTURE}/one.cpp and ${FIXTURE}/two.cpp (program p1)"
  "`ownCount` is defined by ${FIXTURE}/one.cpp and ${FIXTURE}/two.cpp (unit u1)"
  "${FIXTURE}/three.cpp: opens other namespaces than ${FIXTURE}/one.cpp (unit u1)"
  "${FIXTURE}/four.cpp: defines macros at file scope")
foreach(line ${expected})
  string(FIND "${text}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not say \"${line}\":\n${text}")
  endif()
endforeach()
# A static is the file's own: two files of one program may each have one.
string(FIND "${text}" "`ownCount` is defined by ${FIXTURE}/one.cpp and ${FIXTURE}/two.cpp (program p1)" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the check refused what is allowed (a static in two files of a program):\n${text}")
endif()
message(STATUS "The unity groups' check names every fault of its fixture")

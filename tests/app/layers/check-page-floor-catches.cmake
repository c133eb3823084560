# The page floor's check, run over a small tree with one of each fault, must name every fault and nothing allowed.
execute_process(COMMAND ${CMAKE_COMMAND} -DAPP_DIR=${FIXTURE}/ -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \n]+" " " text "${out}${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with faults:\n${text}")
endif()
set(expected
  "alpha/alpha_page.cpp:7: a style sheet written in a page"
  "alpha/alpha_page.cpp:8: a colour written as 0xAARRGGBB"
  "alpha/alpha_page.cpp:9: a colour written as QColor(r, g, b)"
  "alpha/alpha_page.cpp:10: a colour written as QColor(r, g, b)"
  "alpha/alpha_page.cpp:11: a colour written as #RRGGBB"
  "alpha/alpha_page.cpp:12: a colour written as rgb()"
  "alpha/alpha_page.cpp: includes pages/beta/beta_parts.h of the area beta"
  "alpha/alpha_page.cpp: includes pages/beta/beta_card.h of the area beta")
foreach(line ${expected})
  string(FIND "${text}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not say \"${line}\":\n${text}")
  endif()
endforeach()
foreach(line "alpha_page.cpp:13:" "alpha_page.cpp:14:" "beta/beta_parts.h:" "beta/beta_card.h:")
  string(FIND "${text}" "${line}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check refused what is allowed (\"${line}\"):\n${text}")
  endif()
endforeach()
message(STATUS "The page floor's check names every fault of its fixture")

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
  "alpha/alpha_page.cpp:15: a colour written as QColor(0xRRGGBB)"
  "alpha/alpha_page.cpp:16: a colour written as QColor(0xRRGGBB)"
  "alpha/alpha_page.cpp:17: a colour written as QColor::fromRgb() of numbers"
  "alpha/alpha_page.cpp:18: a colour written by its Qt name"
  "alpha/alpha_page.cpp:19: a colour written by its Qt name"
  "alpha/alpha_page.cpp:20: a colour written by its name"
  "alpha/alpha_page.cpp:21: a colour written by its name"
  "alpha/alpha_page.cpp:22: a colour written by its name"
  "alpha/alpha_page.cpp:27: a text size written as a number"
  "alpha/alpha_page.cpp:28: a text size written as a number"
  "alpha/alpha_page.cpp:29: a text size written as a number"
  "alpha/alpha_page.cpp:30: a text size written as a number"
  "alpha/alpha_page.cpp:31: a text size written as a number"
  "alpha/alpha_page.cpp:32: a text size written as a number"
  "alpha/alpha_page.cpp:33: a radius written as a number"
  "alpha/alpha_page.cpp:34: a radius written as a number"
  "alpha/alpha_page.cpp:35: a radius written as a number"
  "alpha/alpha_page.cpp:41: a text size written as a number"
  "alpha/alpha_page.cpp:42: a text size written as a number"
  "alpha/alpha_page.cpp: includes pages/beta/beta_parts.h of the area beta"
  "alpha/alpha_page.cpp: includes pages/beta/beta_card.h of the area beta")
foreach(line ${expected})
  string(FIND "${text}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not say \"${line}\":\n${text}")
  endif()
endforeach()
foreach(line "alpha_page.cpp:13:" "alpha_page.cpp:14:" "alpha_page.cpp:23:" "alpha_page.cpp:24:" "alpha_page.cpp:25:" "alpha_page.cpp:26:" "alpha_page.cpp:36:" "alpha_page.cpp:37:"
             "alpha_page.cpp:38:" "alpha_page.cpp:39:" "alpha_page.cpp:40:"
             "alpha_page.cpp:43:" "alpha_page.cpp:44:" "beta/beta_parts.h:" "beta/beta_card.h:")
  string(FIND "${text}" "${line}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check refused what is allowed (\"${line}\"):\n${text}")
  endif()
endforeach()
message(STATUS "The page floor's check names every fault of its fixture")

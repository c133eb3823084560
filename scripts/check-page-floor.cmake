# What the page files of app/pages may not do (run as a test: cmake -DAPP_DIR=<app> -P check-page-floor.cmake):
# - write a colour (#RRGGBB, 0xAARRGGBB, QColor(r, g, b), QColor(0xRRGGBB), QColor::fromRgb(…) of a number, a named
#   colour such as Qt::white or QColor("white"), rgb()/rgba() in a sheet) or a style sheet (setStyleSheet): colours
#   are roles of style/ and sheets are built by the kit (style/sefta_look.h). Qt::transparent is no colour (nothing
#   is painted, in any palette) and stays allowed;
# - write a text size as a number (SeftaTheme::font(15), textSize(13), setPixelSize/setPointSize of a number,
#   QFont(family, 11), font-size: 14px, the size of one of the kit's text labels: seftaTextLabel(text, parent, 13)) or a sheet's radius as a number (radius(12), border-radius: 9px): sizes are
#   SeftaTextSize roles (style/sefta_text_sizes.h), radii SeftaRadius roles (style/sefta_look.h);
# - include a header of another area: what two areas share lives in widgets/ (or in its own area behind a route).
# The check knows no exception.

set(faults "")
file(GLOB areas RELATIVE ${APP_DIR}/pages ${APP_DIR}/pages/*)
foreach(area ${areas})
  if(NOT IS_DIRECTORY ${APP_DIR}/pages/${area})
    continue()
  endif()
  file(GLOB_RECURSE files ${APP_DIR}/pages/${area}/*.h ${APP_DIR}/pages/${area}/*.cpp)
  foreach(file ${files})
    file(RELATIVE_PATH rel ${APP_DIR}/pages ${file})
    # One list item a line, numbered as the file is: semicolons and brackets (which a CMake list would split on or
    # group by) are set aside first; no rule below looks at them.
    file(READ ${file} content)
    string(REGEX REPLACE "[][;]" "_" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(line MATCHES "#[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]([^0-9A-Za-z_]|$)")
        list(APPEND faults "${rel}:${number}: a colour written as #RRGGBB")
      endif()
      if(line MATCHES "0[xX][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]")
        list(APPEND faults "${rel}:${number}: a colour written as 0xAARRGGBB")
      endif()
      if(line MATCHES "QColor( +[A-Za-z_][A-Za-z0-9_]*)? *[({] *(0[xX][0-9A-Fa-f]+|[0-9]+) *,")
        list(APPEND faults "${rel}:${number}: a colour written as QColor(r, g, b)")
      endif()
      if(line MATCHES "QColor( +[A-Za-z_][A-Za-z0-9_]*)? *[({] *(0[xX][0-9A-Fa-f]+|[0-9]+)[uUlL]* *[)}]")
        list(APPEND faults "${rel}:${number}: a colour written as QColor(0xRRGGBB)")
      endif()
      if(line MATCHES "QColor::fromRgba?(64|F)? *\\( *(0[xX][0-9A-Fa-f]+|[0-9.]+)")
        list(APPEND faults "${rel}:${number}: a colour written as QColor::fromRgb() of numbers")
      endif()
      if(line MATCHES "Qt::(white|black|red|darkRed|green|darkGreen|blue|darkBlue|cyan|darkCyan|magenta|darkMagenta|yellow|darkYellow|gray|darkGray|lightGray)([^A-Za-z0-9_]|$)")
        list(APPEND faults "${rel}:${number}: a colour written by its Qt name (Qt::white)")
      endif()
      if(line MATCHES "QColor( +[A-Za-z_][A-Za-z0-9_]*)? *[({] *((QStringLiteral|QLatin1String|QLatin1StringView|QString) *\\( *)?(u8?|L)?\"" OR
         line MATCHES "QColor::fromString *\\(" OR line MATCHES "setNamedColor *\\(")
        list(APPEND faults "${rel}:${number}: a colour written by its name (QColor(\"white\"))")
      endif()
      if(line MATCHES "rgba?\\( *[0-9]+ *,")
        list(APPEND faults "${rel}:${number}: a colour written as rgb()")
      endif()
      if(line MATCHES "SeftaTheme::font *\\( *[0-9.]" OR line MATCHES "textSize *\\( *[0-9.]" OR
         line MATCHES "setPixelSize *\\( *[0-9.]" OR line MATCHES "setPointSize(F)? *\\( *[0-9.]" OR
         line MATCHES "QFont( +[A-Za-z_][A-Za-z0-9_]*)? *[({].*, *[0-9.]+ *[,)}]" OR line MATCHES "font-size *: *[0-9.]")
        list(APPEND faults "${rel}:${number}: a text size written as a number (use a SeftaTextSize role)")
      endif()
      # The kit's text labels take their size as the second or third argument.
      if(line MATCHES "(seftaTextLabel|SeftaPlanParts::line) *\\([^,]*,[^,]*, *[0-9.]" OR
         line MATCHES "(TransportTheme::label|AdminCards::text|ExamScheduleParts::label|TimetableParts::wrapped|AdminSchoolsParts::text) *\\([^,]*, *[0-9.]")
        list(APPEND faults "${rel}:${number}: a text size written as a number (use a SeftaTextSize role)")
      endif()
      if(line MATCHES "\\.(radius|topRadius) *\\( *[1-9.]" OR line MATCHES "border(-[a-z]+)?-radius *: *[1-9.]")
        list(APPEND faults "${rel}:${number}: a radius written as a number (use a SeftaRadius role)")
      endif()
      if(line MATCHES "setStyleSheet *\\(")
        list(APPEND faults "${rel}:${number}: a style sheet written in a page (build it with SeftaLook)")
      endif()
    endforeach()
    file(STRINGS ${file} includes REGEX "^#include \"pages/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"(pages/([^/\"]+)/[^\"]+)\".*" "\\2" target "${line}")
      string(REGEX REPLACE "^#include \"(pages/([^/\"]+)/[^\"]+)\".*" "\\1" header "${line}")
      if(NOT target STREQUAL area)
        list(APPEND faults "${rel}: includes ${header} of the area ${target}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "The page floor's rules are broken:\n${text}")
endif()
message(STATUS "No page writes a colour, a style sheet, a text size or a radius, and no page area includes another area's headers")

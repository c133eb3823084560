# Configure-time check that the services layer cannot use Qt Widgets: one file that includes a widget of ours and one
# that includes a service, both compiled with the services' own settings. The first must fail and the second must
# compile (so the failure is the missing Widgets headers, not a broken check).
set(_dir ${CMAKE_BINARY_DIR}/layer-check)
file(WRITE ${_dir}/service_with_widget.cpp "#include \"widgets/common/sefta_message_bar.h\"\nint main() { return 0; }\n")
file(WRITE ${_dir}/service_plain.cpp "#include \"services/students/student_record.h\"\nint main() { return 0; }\n")
foreach(_case service_with_widget service_plain)
  try_compile(_compiled ${_dir}/${_case}
              SOURCES ${_dir}/${_case}.cpp
              CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${SEFTA_APP_DIR}" "-DCMAKE_CXX_FLAGS=-fcoroutines"
              LINK_LIBRARIES ${SEFTA_QT_NO_WIDGETS}
              CXX_STANDARD 20
              COMPILE_DEFINITIONS -DSEFTA_APP_LIBRARY
              OUTPUT_VARIABLE _output)
  set(SEFTA_LAYER_CHECK_${_case} ${_compiled})
endforeach()
if(SEFTA_LAYER_CHECK_service_with_widget)
  message(FATAL_ERROR "A service compiled with a widget included: the services layer must not see Qt Widgets")
endif()
if(NOT SEFTA_LAYER_CHECK_service_plain)
  message(FATAL_ERROR "The layer check could not compile a plain service:\n${_output}")
endif()
message(STATUS "Layers: a service that includes a widget does not compile (checked)")

# Checks of the example converter that the case files cannot express.
#   MODE=sample       plain_text on sample/sample.doc prints examples/sample.txt
#   MODE=write_error  standard output on /dev/full: the message and status 1
# PROGRAM is the converter, SOURCE_DIR the project's source tree.
cmake_minimum_required(VERSION 3.25)

set(document ${SOURCE_DIR}/sample/sample.doc)

if(MODE STREQUAL "sample")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/plain_text-sample.txt)
  execute_process(COMMAND ${PROGRAM} ${document}
                  OUTPUT_FILE ${out} ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc STREQUAL "0" OR NOT err STREQUAL "")
    message(FATAL_ERROR "plain_text ${document}: status ${rc}, stderr: ${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${out} ${SOURCE_DIR}/examples/sample.txt
                  RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "the text of ${document} (kept in ${out}) differs from examples/sample.txt")
  endif()
  file(REMOVE ${out})
elseif(MODE STREQUAL "write_error")
  if(NOT EXISTS /dev/full)
    message("SKIPPED: no /dev/full on this system")
    return()
  endif()
  execute_process(COMMAND ${PROGRAM} ${document}
                  OUTPUT_FILE /dev/full ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc STREQUAL "1" OR NOT err STREQUAL "standard output: write error\n")
    message(FATAL_ERROR "plain_text ${document} > /dev/full: status ${rc}, stderr: ${err}")
  endif()
else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()

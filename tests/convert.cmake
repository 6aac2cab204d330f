# vellum-convert: its exact output for every format and its command line
# (tests/convert/*.cases, run by the end-to-end case runner pointed at
# vellum-convert), the checks that the case files cannot express
# (tests/convert/convert_cli.cpp), the read-back of its Markdown, HTML and JSON
# by real parsers (tests/convert/read_back.py), the corpus in every format, and
# the escapes of each format (tests/convert/unit_escape.cpp).
add_executable(vellum_convert_cases ${CMAKE_CURRENT_SOURCE_DIR}/e2e_runner.cpp)
target_link_libraries(vellum_convert_cases PRIVATE vellum vellum_docbuild vellum_test_support
                      GTest::gtest GTest::gtest_main)
target_compile_definitions(vellum_convert_cases PRIVATE
  _FILE_OFFSET_BITS=64
  VELLUM_CASES_IN_SCRATCH_DIR
  VELLUM_PROGRAM_PATH="$<TARGET_FILE:vellum-convert>"
  VELLUM_CASES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/convert")
add_dependencies(vellum_convert_cases vellum-convert)
file(GLOB vellum_convert_case_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/convert/*.cases)
set_property(TARGET vellum_convert_cases APPEND PROPERTY LINK_DEPENDS ${vellum_convert_case_files})
vellum_warnings(vellum_convert_cases)
gtest_discover_tests(vellum_convert_cases TEST_PREFIX "convert." DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS convert)

# The read-back by real parsers runs with Debian's python3, which sees
# python3-html5lib; it skips (77) where a parser is missing, except in CI.
find_program(VELLUM_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VELLUM_SYSTEM_PYTHON)
  find_program(VELLUM_SYSTEM_PYTHON NAMES python3)
endif()
if(VELLUM_SYSTEM_PYTHON)
  add_test(NAME convert.read_back
           COMMAND ${VELLUM_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/convert/read_back.py
                   $<TARGET_FILE:vellum-convert> $<TARGET_FILE:vellum-mkdoc>)
  # Every corpus document in every format: status, time, UTF-8, and the same
  # read-back. (The corpus's place is the one the corpus test uses.)
  get_filename_component(vellum_corpus_default "${PROJECT_SOURCE_DIR}/../shared/corpus" ABSOLUTE)
  set(VELLUM_CORPUS_DIR "${vellum_corpus_default}" CACHE PATH "The corpus of real documents")
  add_test(NAME convert.corpus
           COMMAND ${VELLUM_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/convert/read_back.py
                   $<TARGET_FILE:vellum-convert> $<TARGET_FILE:vellum-mkdoc>
                   --corpus ${VELLUM_CORPUS_DIR})
  set_tests_properties(convert.read_back PROPERTIES LABELS convert SKIP_RETURN_CODE 77)
  set_tests_properties(convert.corpus PROPERTIES LABELS "convert;corpus" SKIP_RETURN_CODE 77
                       TIMEOUT 600)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    set_property(TEST convert.corpus PROPERTY ENVIRONMENT VELLUM_TIME_LIMIT=10)
  endif()
endif()

# Checks of the command line that the case files cannot express (what -o
# writes, an output file that is an input under another name, a failed write),
# the converter's C functions, and its escapes case by case.
add_executable(vellum_convert_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/convert/convert_cli.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/convert/batch_cli.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/convert/unit_escape.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/convert/unit_converter_api.cpp)
target_include_directories(vellum_convert_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
                           ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vellum_convert_tests PRIVATE vellum_internal vellum_docbuild
                      vellum_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(vellum_convert_tests PRIVATE
  _FILE_OFFSET_BITS=64
  VELLUM_CONVERT_PATH="$<TARGET_FILE:vellum-convert>")
add_dependencies(vellum_convert_tests vellum-convert)
vellum_warnings(vellum_convert_tests)
gtest_discover_tests(vellum_convert_tests TEST_PREFIX "convert." DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS convert)

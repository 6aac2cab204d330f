# vellum-convert: its exact output for every format and its command line
# (tests/convert/*.cases, run by the end-to-end case runner pointed at
# vellum-convert), the checks that the case files cannot express
# (tests/convert/convert_cli.cpp), the read-back of its Markdown, HTML and JSON
# by real parsers (tests/convert/read_back.py), and the corpus in every format.
add_executable(vellum_convert_cases
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e_runner.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e_support.cpp)
target_include_directories(vellum_convert_cases PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vellum_convert_cases PRIVATE vellum_docbuild GTest::gtest GTest::gtest_main)
target_compile_definitions(vellum_convert_cases PRIVATE
  _FILE_OFFSET_BITS=64
  VELLUM_CASES_IN_SCRATCH_DIR
  VELLUM_DUMP_PATH="$<TARGET_FILE:vellum-convert>"
  VELLUM_CASES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/convert")
add_dependencies(vellum_convert_cases vellum-convert)
file(GLOB vellum_convert_case_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/convert/*.cases)
set_property(TARGET vellum_convert_cases APPEND PROPERTY LINK_DEPENDS ${vellum_convert_case_files})
vellum_warnings(vellum_convert_cases)
gtest_discover_tests(vellum_convert_cases TEST_PREFIX "convert." DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS convert)

# The example converter, examples/plain_text.cpp: its exact output on the
# documents of tests/examples/*.cases (run by the end-to-end case runner, here
# pointed at plain_text), its output on the sample document, and a failed
# write to standard output.
#
# VELLUM_EXAMPLES is declared after the tests; on the first configuration it is
# not set yet, which means its default, ON.
if(DEFINED VELLUM_EXAMPLES AND NOT VELLUM_EXAMPLES)
  return()
endif()

add_executable(vellum_example_tests ${CMAKE_CURRENT_SOURCE_DIR}/e2e_runner.cpp)
target_link_libraries(vellum_example_tests PRIVATE vellum_docbuild vellum_test_support GTest::gtest
                      GTest::gtest_main)
target_compile_definitions(vellum_example_tests PRIVATE
  _FILE_OFFSET_BITS=64
  VELLUM_PROGRAM_PATH="$<TARGET_FILE:plain_text>"
  VELLUM_CASES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/examples")
add_dependencies(vellum_example_tests plain_text)
# The test list comes from the case files: an edited case file relinks the
# runner, which lists its cases anew.
file(GLOB vellum_example_cases CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/examples/*.cases)
set_property(TARGET vellum_example_tests APPEND PROPERTY LINK_DEPENDS ${vellum_example_cases})
vellum_warnings(vellum_example_tests)
gtest_discover_tests(vellum_example_tests TEST_PREFIX "plain_text." DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS examples)

add_test(NAME plain_text.sample_document
         COMMAND ${CMAKE_COMMAND} -DMODE=sample -DPROGRAM=$<TARGET_FILE:plain_text>
                 -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/examples/check.cmake)
add_test(NAME plain_text.write_error
         COMMAND ${CMAKE_COMMAND} -DMODE=write_error -DPROGRAM=$<TARGET_FILE:plain_text>
                 -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/examples/check.cmake)
set_tests_properties(plain_text.sample_document plain_text.write_error PROPERTIES
                     LABELS examples SKIP_REGULAR_EXPRESSION "SKIPPED:")

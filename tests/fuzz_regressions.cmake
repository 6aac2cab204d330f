# Every input a fuzz run has found (tests/regressions/) runs through the whole
# pipeline in the unit test binary, the same way the fuzz target runs it.
target_include_directories(vellum_unit_tests PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
target_compile_definitions(vellum_unit_tests PRIVATE
  VELLUM_REGRESSIONS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/regressions")

# The UTF-8 mode: on generated documents of every construct, the UTF-8 dump is
# the 8-bit dump mapped from windows-1252 by an independent decoder (Python's
# codec): read by the scan (default source and --scan), and as Word 97 files
# of 8-bit and 16-bit pieces read by their structure.
find_program(VELLUM_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VELLUM_PYTHON3)
  find_program(VELLUM_PYTHON3 NAMES python3)
endif()
if(VELLUM_PYTHON3)
  add_test(NAME Utf8.UTF8DumpIsTheMapped8BitDump
           COMMAND ${VELLUM_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/utf8_property.py
                   $<TARGET_FILE:vellum-dump> $<TARGET_FILE:vellum-mkdoc>
                   ${CMAKE_CURRENT_BINARY_DIR}/utf8_property 250)
endif()

# The unit tests of the code-page rule read the corpus's Word 6/95 files when
# the corpus is there (skipped otherwise).
get_filename_component(vellum_units_corpus "${PROJECT_SOURCE_DIR}/../shared/corpus" ABSOLUTE)
if(DEFINED VELLUM_CORPUS_DIR)
  set(vellum_units_corpus "${VELLUM_CORPUS_DIR}")
endif()
target_compile_definitions(vellum_unit_tests PRIVATE VELLUM_CORPUS_FOR_UNITS="${vellum_units_corpus}")

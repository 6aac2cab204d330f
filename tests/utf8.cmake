# The UTF-8 mode: on generated documents of every construct, the UTF-8 dump is
# the 8-bit dump mapped from windows-1252 by an independent decoder (Python's
# codec), in the default source and with --scan.
find_program(VELLUM_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VELLUM_PYTHON3)
  find_program(VELLUM_PYTHON3 NAMES python3)
endif()
if(VELLUM_PYTHON3)
  add_test(NAME Utf8.UTF8DumpIsTheMapped8BitDump
           COMMAND ${VELLUM_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/utf8_property.py
                   $<TARGET_FILE:vellum-dump> ${CMAKE_CURRENT_BINARY_DIR}/utf8_property 300)
endif()

# Allocation failures, proved with injected failures: a test-only allocator
# (alloc_interposer.cpp) preloaded into vellum-dump and into a probe of the
# text block makes one chosen allocation fail.
#
# AddressSanitizer and ThreadSanitizer bring an allocator of their own that a
# preloaded one cannot stand in for, so in those builds the group is reported
# as skipped.
set(vellum_alloc_asan OFF)
string(TOUPPER "${CMAKE_BUILD_TYPE}" vellum_alloc_config)
foreach(flags "${CMAKE_CXX_FLAGS}" "${CMAKE_CXX_FLAGS_${vellum_alloc_config}}"
        "${CMAKE_EXE_LINKER_FLAGS}")
  if(flags MATCHES "-fsanitize=[^ ]*(address|thread)")
    set(vellum_alloc_asan ON)
  endif()
endforeach()

if(vellum_alloc_asan OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_test(NAME alloc_failure.skipped
           COMMAND ${CMAKE_COMMAND} -E echo
                   "allocation failure tests not run: they need the C library's allocator")
  set_tests_properties(alloc_failure.skipped PROPERTIES
                       SKIP_REGULAR_EXPRESSION "not run" LABELS alloc_failure)
  return()
endif()

add_library(vellum_alloc_interposer MODULE ${CMAKE_CURRENT_SOURCE_DIR}/alloc_interposer.cpp)
vellum_warnings(vellum_alloc_interposer)

add_executable(vellum_alloc_probe ${CMAKE_CURRENT_SOURCE_DIR}/alloc_failure_probe.cpp)
target_include_directories(vellum_alloc_probe PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vellum_alloc_probe PRIVATE vellum)
vellum_warnings(vellum_alloc_probe)

add_executable(vellum_alloc_failure_tests ${CMAKE_CURRENT_SOURCE_DIR}/alloc_failure_tests.cpp)
target_include_directories(vellum_alloc_failure_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vellum_alloc_failure_tests PRIVATE
  vellum vellum_docbuild vellum_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(vellum_alloc_failure_tests PRIVATE
  VELLUM_DUMP_PATH="$<TARGET_FILE:vellum-dump>"
  VELLUM_ALLOC_PROBE_PATH="$<TARGET_FILE:vellum_alloc_probe>"
  VELLUM_ALLOC_INTERPOSER_PATH="$<TARGET_FILE:vellum_alloc_interposer>")
add_dependencies(vellum_alloc_failure_tests vellum-dump vellum_alloc_probe vellum_alloc_interposer)
vellum_warnings(vellum_alloc_failure_tests)
gtest_discover_tests(vellum_alloc_failure_tests DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS alloc_failure)

# Shared build settings.

# The build of the fuzz targets (scripts/fuzz): everything compiled with the
# address and undefined-behaviour sanitizers, undefined behaviour stopping
# the program, and the coverage that libFuzzer steers by.
option(KAVRI_FUZZ "build the fuzz targets with libFuzzer and the sanitizers" OFF)
if(KAVRI_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fsanitize=fuzzer-no-link
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Code that computes guest floating-point results must keep the host from
# fusing multiply-adds or folding across rounding-mode changes.
set(KAVRI_GUEST_FP_FLAGS -ffp-contract=off -frounding-math)

function(kavri_guest_fp target)
  target_compile_options(${target} PRIVATE ${KAVRI_GUEST_FP_FLAGS})
endfunction()

function(kavri_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# Tests marked DEBUG also run in the unoptimised build of scripts/test.
add_custom_target(kavri_debug_tests)

# kavri_test(NAME [DEBUG] SOURCES ... LIBS ...): a GoogleTest executable
# registered with ctest. Tests see KAVRI_SOURCE_DIR and KAVRI_BINARY_DIR.
function(kavri_test name)
  cmake_parse_arguments(T "DEBUG" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  kavri_warnings(${name})
  set(labels unit)
  if(T_DEBUG)
    set(labels debug)
    add_dependencies(kavri_debug_tests ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}"
    ENVIRONMENT "KAVRI_SOURCE_DIR=${PROJECT_SOURCE_DIR};KAVRI_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# Tests whose runs open windows. kavri_x_test(NAME COMMAND <command...>) runs
# the command under an X server of its own (with_xvfb.py, which lets Xvfb
# pick a free display), so no two runs ever share or race for a display.
# Such tests still run one at a time: their runs hold keys and wait for
# pictures for set times, and the pacing figures need the host to keep up
# with the guest.
#
# KAVRI_X_FOUND tells whether Xvfb and the python3 that runs the wrapper and
# the tests' scripts (KAVRI_X_PYTHON) are there.
find_program(KAVRI_XVFB Xvfb)
find_program(KAVRI_X_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(KAVRI_XVFB AND KAVRI_X_PYTHON)
  set(KAVRI_X_FOUND TRUE)
else()
  set(KAVRI_X_FOUND FALSE)
endif()
set(KAVRI_WITH_XVFB ${CMAKE_CURRENT_LIST_DIR}/with_xvfb.py)

function(kavri_x_test name)
  cmake_parse_arguments(X "" "" "COMMAND" ${ARGN})
  add_test(NAME ${name} COMMAND ${KAVRI_X_PYTHON} ${KAVRI_WITH_XVFB} ${X_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 120 RESOURCE_LOCK xvfb)
endfunction()

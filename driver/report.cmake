# The end-of-run report, the suggested configuration, the write hash and write
# log files and the replay harness record: what the run driver writes about a
# run, as a library of its own so its tests need no whole program.
add_library(kavri_report STATIC
  ${CMAKE_CURRENT_LIST_DIR}/run_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/suggest_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/write_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replay_harness.cpp)
target_include_directories(kavri_report PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kavri_report PUBLIC kavri_core kavri_hle kavri_config)
kavri_warnings(kavri_report)

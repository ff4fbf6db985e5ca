# The plan analysis: chance baselines, records, the back-test and the live record.
foreach(test_name IN ITEMS chance_test plan_record_test backtest_test live_record_test
                           cycle_series_test plan_board_test stake_simulation_test)
  add_executable(${test_name} ${test_name}.cpp)
  target_link_libraries(${test_name} PRIVATE zorlith_core zorlith_warnings GTest::gtest_main)
  target_compile_definitions(${test_name} PRIVATE ZORLITH_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
  gtest_discover_tests(${test_name} DISCOVERY_TIMEOUT 30)
endforeach()

# The back-test command, run as a separate process.
add_executable(cli_backtest_test cli_backtest_test.cpp)
target_link_libraries(cli_backtest_test PRIVATE zorlith_warnings nlohmann_json::nlohmann_json
  GTest::gtest_main)
target_compile_definitions(cli_backtest_test PRIVATE
  ZORLITH_CLI="$<TARGET_FILE:zorlith-pk10-cli>"
  ZORLITH_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
add_dependencies(cli_backtest_test zorlith-pk10-cli)
gtest_discover_tests(cli_backtest_test DISCOVERY_TIMEOUT 30)

# The stake command, run as a separate process.
add_executable(cli_stake_test cli_stake_test.cpp)
target_link_libraries(cli_stake_test PRIVATE zorlith_warnings nlohmann_json::nlohmann_json
  GTest::gtest_main)
target_compile_definitions(cli_stake_test PRIVATE
  ZORLITH_CLI="$<TARGET_FILE:zorlith-pk10-cli>"
  ZORLITH_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
add_dependencies(cli_stake_test zorlith-pk10-cli)
gtest_discover_tests(cli_stake_test DISCOVERY_TIMEOUT 30)

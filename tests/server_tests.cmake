# Tests of zorlith-drawd: its units in-process, and the real binary as a child process on a
# free loopback port.
set(ZORLITH_SERVER_TESTS
  draw_making_test
  draw_book_test
  exchange_keys_test
  token_book_test
  service_protocol_test
  trend_page_test
  trend_routes_test
  drawd_process_test
  drawd_attack_test
  drawd_client_test)

foreach(test_name IN LISTS ZORLITH_SERVER_TESTS)
  add_executable(${test_name} ${CMAKE_CURRENT_LIST_DIR}/${test_name}.cpp)
  target_link_libraries(${test_name} PRIVATE
    zorlith_drawd_lib zorlith_core zorlith_warnings PkgConfig::HTTPLIB GTest::gtest_main)
  target_compile_definitions(${test_name} PRIVATE ZORLITH_DRAWD="$<TARGET_FILE:zorlith-drawd>"
    ZORLITH_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
  add_dependencies(${test_name} zorlith-drawd)
  gtest_discover_tests(${test_name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120 LABELS drawd)
endforeach()

# The trend page in headless Chromium against the real service; its screenshots stay in
# test-artifacts for a person to look at.
add_executable(trend_page_browser_test ${CMAKE_CURRENT_LIST_DIR}/trend_page_browser_test.cpp)
target_link_libraries(trend_page_browser_test PRIVATE
  zorlith_core zorlith_warnings PkgConfig::HTTPLIB GTest::gtest_main)
target_compile_definitions(trend_page_browser_test PRIVATE
  ZORLITH_DRAWD="$<TARGET_FILE:zorlith-drawd>"
  ZORLITH_DATA_DIR="${PROJECT_SOURCE_DIR}/data"
  ZORLITH_ARTIFACTS_DIR="${PROJECT_BINARY_DIR}/test-artifacts")
add_dependencies(trend_page_browser_test zorlith-drawd)
gtest_discover_tests(trend_page_browser_test DISCOVERY_TIMEOUT 30
  PROPERTIES TIMEOUT 300 LABELS drawd)

# Against a real PostgreSQL that each program starts in a temporary directory: the store
# contract on both stores, and several zorlith-drawd sharing one store. Draws on short periods
# take real time, hence the generous limits.
set(ZORLITH_CLUSTER_TESTS
  draw_store_contract_test
  drawd_cluster_test)

foreach(test_name IN LISTS ZORLITH_CLUSTER_TESTS)
  add_executable(${test_name} ${CMAKE_CURRENT_LIST_DIR}/${test_name}.cpp)
  target_link_libraries(${test_name} PRIVATE
    zorlith_drawd_lib zorlith_core zorlith_warnings PkgConfig::HTTPLIB PkgConfig::PQXX
    GTest::gtest_main)
  target_compile_definitions(${test_name} PRIVATE
    ZORLITH_DRAWD="$<TARGET_FILE:zorlith-drawd>"
    ZORLITH_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
  add_dependencies(${test_name} zorlith-drawd)
  gtest_discover_tests(${test_name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300 LABELS cluster)
endforeach()

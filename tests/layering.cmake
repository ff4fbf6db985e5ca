# The build enforces the layers: a library sees only the headers of the layers it links. Each
# row compiles a probe against one library: its allowed header must compile, a header of a layer
# it may not use must not be found. All probes are built in one step by one test, never by
# default.
set(ZORLITH_LAYER_ROWS
  "base|base/clock.h|draws/draw_history.h"
  "draws|draws/draw_history.h|protocol/protection.h"
  "protocol|protocol/protection.h|predict/predictor.h"
  "predict|predict/predictor.h|plan/plan_engine.h"
  "plan|plan/plan_engine.h|analysis/chance.h"
  "analysis|analysis/chance.h|service/service_client.h"
  "analysis|analysis/backtest.h|alerts/alert_texts.h"
  "service|service/service_client.h|plan/plan_engine.h"
  "alerts|alerts/alert_texts.h|service/service_client.h"
  "startup|startup/startup_stages.h|live/draw_timer.h"
  "live|live/draw_timer.h|app/main_window.h"
  "drawd_web|web/web_route.h|http/http_server.h"
  "drawd_http|http/http_server.h|store/draw_store.h"
  "drawd_http|base/clock.h|draws/draw.h"
  "drawd_store|store/draw_store.h|drawing/draw_book.h"
  "drawd_store|draws/draw.h|protocol/protection.h"
  "drawd_store|store/sqlite_draw_store.h|http/http_server.h"
  "drawd_drawing|drawing/draw_book.h|routes/service_protocol.h"
  "drawd_drawing|protocol/bounded_json.h|web/web_route.h"
  "drawd_routes|routes/service_protocol.h|http/http_server.h"
  "drawd_routes|draws/trend_statistics.h|analysis/chance.h"
  "drawd_routes|drawing/draw_book.h|service/service_client.h"
  "drawd_routes|protocol/protection.h|live/draw_timer.h")

set(allowed_probes)
set(forbidden_probes)
set(forbidden_headers)
set(row_number 0)
foreach(row IN LISTS ZORLITH_LAYER_ROWS)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 layer)
  list(GET fields 1 allowed)
  list(GET fields 2 forbidden)
  math(EXPR row_number "${row_number} + 1")
  foreach(kind IN ITEMS allowed forbidden)
    set(probe layering_probe_${row_number}_${kind})
    add_library(${probe} OBJECT EXCLUDE_FROM_ALL layering/probe.cpp)
    target_link_libraries(${probe} PRIVATE zorlith_${layer})
    target_compile_definitions(${probe} PRIVATE ZORLITH_PROBE_HEADER="${${kind}}")
    list(APPEND ${kind}_probes ${probe})
  endforeach()
  list(APPEND forbidden_headers "${forbidden}")
endforeach()
add_custom_target(layering_allowed DEPENDS ${allowed_probes})
add_custom_target(layering_forbidden DEPENDS ${forbidden_probes})

add_test(NAME Layering
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
          "-DFORBIDDEN_HEADERS=${forbidden_headers}"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/layering/check_layers.cmake)
# It builds in the build directory; nothing else may build there meanwhile.
set_tests_properties(Layering PROPERTIES RESOURCE_LOCK build_directory TIMEOUT 300)

add_test(NAME NoIncludeCycles
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/layering/check_include_cycles.cmake)

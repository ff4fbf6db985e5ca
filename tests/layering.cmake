# The build enforces the layers: a library sees only the headers of the layers it links. Each
# row compiles a probe against one library; an allowed header must compile, a header of a layer
# above must not be found. The probes are built by the tests, never by default.
set(ZORLITH_LAYER_ROWS
  "base|base/clock.h|draws/draw_history.h"
  "draws|draws/draw_history.h|protocol/protection.h"
  "protocol|protocol/protection.h|predict/predictor.h"
  "predict|predict/predictor.h|plan/plan_engine.h"
  "plan|plan/plan_engine.h|analysis/chance.h"
  "analysis|analysis/chance.h|service/service_client.h"
  "service|service/service_client.h|plan/plan_engine.h"
  "startup|startup/draw_timer.h|app/main_window.h"
  "drawd_lib|service_protocol.h|service/service_client.h"
  "drawd_lib|protocol/protection.h|startup/draw_timer.h")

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
    set(name "Layering.${layer}.${kind}.${${kind}}")
    add_test(NAME ${name}
      COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${probe})
    # One build at a time in the build directory.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK build_directory)
    if(kind STREQUAL "forbidden")
      set_tests_properties(${name} PROPERTIES
        PASS_REGULAR_EXPRESSION "${${kind}}: No such file or directory")
    endif()
  endforeach()
endforeach()

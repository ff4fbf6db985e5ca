# Builds every allowed probe (all must compile), then every forbidden probe with the build kept
# going past failures: each must fail on its own header not being found, so that an unrelated
# failure cannot pass for a layer boundary.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target layering_allowed
                RESULT_VARIABLE allowed_result OUTPUT_VARIABLE allowed_output
                ERROR_VARIABLE allowed_output)
if(NOT allowed_result EQUAL 0)
  message(FATAL_ERROR "An allowed header did not compile:\n${allowed_output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target layering_forbidden
                        -- -k 0
                RESULT_VARIABLE forbidden_result OUTPUT_VARIABLE forbidden_output
                ERROR_VARIABLE forbidden_output)
if(forbidden_result EQUAL 0)
  message(FATAL_ERROR "Every forbidden header compiled: the layers are not enforced")
endif()
# A header forbidden in several rows must be refused as often as it is listed.
string(LENGTH "${forbidden_output}" output_length)
set(headers ${FORBIDDEN_HEADERS})
list(REMOVE_DUPLICATES headers)
foreach(header IN LISTS headers)
  set(refusal "${header}: No such file or directory")
  string(LENGTH "${refusal}" refusal_length)
  string(REPLACE "${refusal}" "" rest "${forbidden_output}")
  string(LENGTH "${rest}" rest_length)
  math(EXPR refused "(${output_length} - ${rest_length}) / ${refusal_length}")
  set(listed ${FORBIDDEN_HEADERS})
  list(FILTER listed INCLUDE REGEX "^${header}$")
  list(LENGTH listed expected)
  if(refused LESS expected)
    message(FATAL_ERROR "${header} was refused ${refused} times, not ${expected}:\n"
                        "${forbidden_output}")
  endif()
endforeach()
list(LENGTH FORBIDDEN_HEADERS rows)
message(STATUS "${rows} layer boundaries hold")

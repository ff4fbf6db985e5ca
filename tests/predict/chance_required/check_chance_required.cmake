# Builds the probe kind with its exact chance (it must compile), then without it: that must fail,
# and on the missing chance, so that an unrelated failure cannot pass for the requirement.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target chance_required_probe_with
                RESULT_VARIABLE with_result OUTPUT_VARIABLE with_output
                ERROR_VARIABLE with_output)
if(NOT with_result EQUAL 0)
  message(FATAL_ERROR "The probe kind with its exact chance did not compile:\n${with_output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target chance_required_probe_without
                RESULT_VARIABLE without_result OUTPUT_VARIABLE without_output
                ERROR_VARIABLE without_output)
if(without_result EQUAL 0)
  message(FATAL_ERROR "A kind without its exact chance compiled")
endif()
string(FIND "${without_output}" "must override exactChance" refusal)
if(refusal EQUAL -1)
  message(FATAL_ERROR "The probe kind without its chance failed for another reason:\n"
                      "${without_output}")
endif()
message(STATUS "A kind without its exact chance does not compile")

# Runs catgen into OUTPUT and fails unless the result equals CATALOGUE.
execute_process(COMMAND ${CATGEN} ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "catgen failed with status ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${CATALOGUE} ${OUTPUT}
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${CATALOGUE} differs from catgen's output ${OUTPUT}; "
                        "regenerate it with: catgen ${CATALOGUE}")
endif()

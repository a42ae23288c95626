# Renders the font tables again and fails when they differ from the committed ones.
# Variables: GENERATOR, FONT, COMMITTED, OUTPUT.
execute_process(COMMAND ${GENERATOR} ${FONT} ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the font table generator failed (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${COMMITTED} ${OUTPUT}
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is stale: build the qm_font_atlas target and commit it")
endif()

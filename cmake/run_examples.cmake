# Copies examples/ to a scratch directory, runs the converter there and prints
# its log and the summary files it wrote, so that one command shows a whole run.
file(REMOVE_RECURSE "${WORK}")
file(COPY "${EXAMPLES}/" DESTINATION "${WORK}")
execute_process(COMMAND "${CONVERTER}" WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
file(READ "${WORK}/log.txt" log)
message("==== ${WORK}/log.txt ====\n${log}")
file(GLOB summaries RELATIVE "${WORK}" "${WORK}/Zusammenfassung_*")
foreach(summary IN LISTS summaries)
  file(SIZE "${WORK}/${summary}" size)
  message("==== written: ${WORK}/${summary} (${size} bytes)")
endforeach()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the converter ended with status ${status}:\n${errors}")
endif()

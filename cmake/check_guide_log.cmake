# Runs the converter on a copy of examples/ and compares its log with every
# sample log in the guide (GUIDE: docs/guide.txt itself, so that an edit counts
# without a new configure; @PROJECT_VERSION@ in it is read as VERSION, as the
# packaging fills it in). A sample is a block of lines with one common indent
# whose first line is the start record; the program's timestamps are cut.
#
# The directory walk is unsorted: the file system decides the order of the
# files, and with it the order of the groups and the summaries' ending (taken
# from the last file read). So both logs are compared in a form that does not
# depend on that order: the per-file blocks, the group lines and the per-summary
# blocks are sorted, and a summary ending that is the ending of the last file
# read in that log is written as such. Everything else must agree line by line.

foreach(variable CONVERTER EXAMPLES WORK GUIDE VERSION EXPECTED_SAMPLES)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_guide_log.cmake needs -D ${variable}=...")
  endif()
endforeach()

# CMake lists split at ';' and treat brackets specially: log lines have both.
function(to_lines text out)
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(from_lines lines out)
  string(REPLACE ";" "\n" text "${lines}")
  string(REPLACE "<semicolon>" ";" text "${text}")
  string(REPLACE "<open>" "[" text "${text}")
  string(REPLACE "<close>" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The order-independent form of a log given as lines without timestamps.
function(canonical lines out)
  set(result "")
  set(blocks "")
  set(block "")
  set(groups "")
  set(last_read_ending "")
  set(block_read_ending "")
  set(phase head)
  foreach(line IN LISTS lines)
    if(line MATCHES "^Reading file (.*)$")
      if(NOT block STREQUAL "")
        list(APPEND blocks "${block}")
      endif()
      set(block "${line}")
      set(block_read_ending "")
      if(CMAKE_MATCH_1 MATCHES "\\.([^.]*)$")
        set(block_read_ending "${CMAKE_MATCH_1}")
      endif()
      set(phase reading)
    elseif(line MATCHES "^Writing to file (.*)$")
      if(NOT block STREQUAL "")
        list(APPEND blocks "${block}")
      endif()
      set(block "${line}")
      set(phase writing)
    elseif(line MATCHES "^    " AND (phase STREQUAL "reading" OR phase STREQUAL "writing"))
      string(APPEND block "<line>${line}")
      if(phase STREQUAL "reading" AND line MATCHES "^    Found [0-9]+ entries$")
        set(last_read_ending "${block_read_ending}")
      endif()
    elseif(line MATCHES "^    Group " AND phase STREQUAL "statistics")
      list(APPEND groups "${line}")
    else()
      # Any other line closes the blocks and groups before it, in sorted order.
      if(NOT block STREQUAL "")
        list(APPEND blocks "${block}")
        set(block "")
      endif()
      list(SORT blocks)
      list(SORT groups)
      list(APPEND result ${blocks} ${groups} "${line}")
      set(blocks "")
      set(groups "")
      if(line STREQUAL "#### Statistics:")
        set(phase statistics)
      elseif(NOT phase STREQUAL "statistics" OR line MATCHES "^#### ")
        set(phase head)
      endif()
    endif()
  endforeach()
  if(NOT block STREQUAL "")
    list(APPEND blocks "${block}")
  endif()
  list(SORT blocks)
  list(SORT groups)
  list(APPEND result ${blocks} ${groups})
  if(NOT last_read_ending STREQUAL "")
    string(REGEX REPLACE "(Writing to file Zusammenfassung_[^<;]*)\\.${last_read_ending}(<line>|;|$)"
      "\\1.<ending of the last file read>\\2" result "${result}")
  endif()
  string(REPLACE "<line>" ";" result "${result}")
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The run.
file(REMOVE_RECURSE "${WORK}")
file(COPY "${EXAMPLES}/" DESTINATION "${WORK}")
execute_process(COMMAND "${CONVERTER}" WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the converter ended with status ${status}:\n${errors}")
endif()
file(READ "${WORK}/log.txt" log)
to_lines("${log}" log_lines)
set(run "")
foreach(line IN LISTS log_lines)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] (.*)$")
    message(FATAL_ERROR "a log line without its timestamp: '${line}'")
  endif()
  list(APPEND run "${CMAKE_MATCH_1}")
endforeach()
canonical("${run}" run_form)

# The samples in the guide.
file(READ "${GUIDE}" guide)
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" guide "${guide}")
# The guide shows paths as Windows does (Filiale Süd\lohn.csv), the run here
# as Linux does; a backslash would also escape CMake's list separator.
string(REPLACE "\\" "/" guide "${guide}")
to_lines("${guide}" guide_lines)
set(samples 0)
set(indent "")
set(sample "")
set(in_sample FALSE)
list(APPEND guide_lines "")  # ends a sample on the last line
foreach(line IN LISTS guide_lines)
  if(in_sample)
    string(LENGTH "${indent}" width)
    string(SUBSTRING "${line}" 0 ${width} head)
    if(head STREQUAL indent AND NOT line STREQUAL indent)
      string(SUBSTRING "${line}" ${width} -1 rest)
      list(APPEND sample "${rest}")
      continue()
    endif()
    math(EXPR samples "${samples} + 1")
    canonical("${sample}" sample_form)
    if(NOT sample_form STREQUAL run_form)
      from_lines("${sample_form}" expected)
      from_lines("${run_form}" actual)
      message(NOTICE
        "Both in the order-independent form (blocks and groups sorted):\n"
        "==== the guide's sample ====\n${expected}\n"
        "==== the run (${WORK}/log.txt) ====\n${actual}")
      message(FATAL_ERROR
        "sample log ${samples} in ${GUIDE} is not the log of the run on examples/: "
        "update the samples in docs/guide.txt (German and English) to the program's log.")
    endif()
    set(in_sample FALSE)
    set(sample "")
  endif()
  if(line MATCHES "^( +)Starting orvik DATEV Lodas converter")
    set(indent "${CMAKE_MATCH_1}")
    string(LENGTH "${indent}" width)
    string(SUBSTRING "${line}" ${width} -1 rest)
    set(sample "${rest}")
    set(in_sample TRUE)
  endif()
endforeach()
if(NOT samples EQUAL EXPECTED_SAMPLES)
  message(FATAL_ERROR "found ${samples} sample log(s) in ${GUIDE}, expected ${EXPECTED_SAMPLES} "
    "(one in each language)")
endif()
message("the ${samples} sample logs in ${GUIDE} are the log of the run on examples/")

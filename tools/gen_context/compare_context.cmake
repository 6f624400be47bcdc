# Runs gen_context on the shipped configuration for the domain nuve.test
# and compares what it writes with EXPECTED, so that no change of the
# generated context goes unnoticed. The byte literals (frontend files, the
# window icon) make up nearly all of the megabyte it writes; they are shown
# by length and SHA-256 so that the expectation stays small enough to read
# in a diff, while a change of any byte still shows.
#
#   cmake -DGEN=<gen_context> -DSOURCE=<project dir> -DWORK=<scratch dir>
#         -DEXPECTED=<expectation> -P compare_context.cmake

cmake_minimum_required(VERSION 3.25)  # while(TRUE) needs current policies

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(
  COMMAND ${GEN} --config-dir ${SOURCE}/config --domain nuve.test
          --out ${WORK}/context.cc
  RESULT_VARIABLE result
  ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gen_context refused the shipped configuration: ${error}")
endif()
file(READ ${WORK}/context.cc rest)

# A byte literal opens right after "[] =\n    " and ends at the first
# '"' + ";\n": the generator escapes '"' and newlines inside literals, so a
# raw newline only ever follows a literal's closing quote.
set(opening "[] =\n    \"")
string(LENGTH "${opening}" opening_length)
math(EXPR opening_length "${opening_length} - 1")  # keep the quote in the literal
set(summary "")
while(TRUE)
  string(FIND "${rest}" "${opening}" at)
  if(at EQUAL -1)
    break()
  endif()
  math(EXPR at "${at} + ${opening_length}")
  string(SUBSTRING "${rest}" 0 ${at} head)
  string(SUBSTRING "${rest}" ${at} -1 rest)
  string(FIND "${rest}" "\";\n" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "${WORK}/context.cc: a byte literal does not end")
  endif()
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${rest}" 0 ${end} bytes)
  string(SUBSTRING "${rest}" ${end} -1 rest)
  string(LENGTH "${bytes}" length)
  string(SHA256 digest "${bytes}")
  string(APPEND summary "${head}<literal of ${length} characters, SHA-256 ${digest}>")
endwhile()
string(APPEND summary "${rest}")

set(actual ${WORK}/context.txt)
file(WRITE ${actual} "${summary}")
file(READ ${EXPECTED} expected)
if(NOT summary STREQUAL expected)
  find_program(DIFF diff)
  if(DIFF)
    execute_process(COMMAND ${DIFF} -u ${EXPECTED} ${actual})
  endif()
  message(FATAL_ERROR
    "The generated context differs from ${EXPECTED} (whole output: "
    "${WORK}/context.cc). If the generator, config/, frontend/ or icons/ "
    "changed on purpose, check the difference and take it:\n"
    "  cp ${actual} ${EXPECTED}")
endif()

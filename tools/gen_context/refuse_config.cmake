# Runs gen_context on a copy of the configuration with one setting changed,
# and prints what the generator says, so a test can match the refusal; with
# ACCEPT=1 the generator must take the configuration instead.
#
#   cmake -DGEN=<gen_context> -DSOURCE=<project dir> -DWORK=<scratch dir>
#         -DFILE=<file under config/> -DAT=<key/key/index...>
#         -DVALUE=<JSON text, or REMOVE> [-DACCEPT=1] -P refuse_config.cmake

file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE}/config ${SOURCE}/frontend ${SOURCE}/icons
     DESTINATION ${WORK})

file(READ ${WORK}/config/${FILE} json)
string(REPLACE "/" ";" at "${AT}")
if(VALUE STREQUAL "REMOVE")
  string(JSON json REMOVE "${json}" ${at})
else()
  string(JSON json SET "${json}" ${at} "${VALUE}")
endif()
file(WRITE ${WORK}/config/${FILE} "${json}")

execute_process(
  COMMAND ${GEN} --config-dir ${WORK}/config --domain nuve.test
          --out ${WORK}/out.cc
  RESULT_VARIABLE result
  ERROR_VARIABLE error)
if(ACCEPT)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "refused: ${FILE} with ${AT} = ${VALUE}: ${error}")
  endif()
elseif(result EQUAL 0)
  message(FATAL_ERROR "accepted: ${FILE} with ${AT} = ${VALUE}")
endif()
message("${error}")

# Writes the gzipped man page of PROGRAM from its --help text:
#   cmake -DHELP2MAN=... -DGZIP=... -DPROGRAM=... -DVERSION=... -DNAME_LINE=... -DOUTPUT=...
#         [-DCOMMANDS_SCRIPT=man-commands.sh] [-DINCLUDE=file.h2m] -P man-page.cmake
# The version is given, not asked for: the programs have no --version option.
# COMMANDS_SCRIPT adds a section with the --help of every command; INCLUDE
# adds the sections of a help2man include file.
set(include_option "")
if(INCLUDE)
  set(include_option --include=${INCLUDE})
endif()
if(COMMANDS_SCRIPT)
  set(commands ${OUTPUT}.commands.h2m)
  execute_process(COMMAND sh ${COMMANDS_SCRIPT} ${PROGRAM} OUTPUT_FILE ${commands} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${COMMANDS_SCRIPT} failed for ${PROGRAM}: ${result}")
  endif()
  list(APPEND include_option --include=${commands})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
          ${HELP2MAN} --no-info --section=1 --version-string=${VERSION} --name=${NAME_LINE} ${include_option}
          ${PROGRAM}
  COMMAND ${GZIP} -9 -n
  OUTPUT_FILE ${OUTPUT}.tmp
  RESULTS_VARIABLE results)
foreach(result IN LISTS results)
  if(NOT result EQUAL 0)
    file(REMOVE ${OUTPUT}.tmp)
    message(FATAL_ERROR "help2man failed for ${PROGRAM}: ${results}")
  endif()
endforeach()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})

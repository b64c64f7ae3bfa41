# Writes the gzipped man page of PROGRAM from its --help text:
#   cmake -DHELP2MAN=... -DGZIP=... -DPROGRAM=... -DVERSION=... -DNAME_LINE=... -DOUTPUT=... -P man-page.cmake
# The version is given, not asked for: the programs have no --version option.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
          ${HELP2MAN} --no-info --section=1 --version-string=${VERSION} --name=${NAME_LINE} ${PROGRAM}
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

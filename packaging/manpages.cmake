# Writes a program's manual page from its own --help, so the two never
# drift apart.
#   cmake -DPROGRAM= -DNAME= -DSUMMARY= -DVERSION= -DINCLUDE= -DGUIDE= -DOUT= -P manpages.cmake
set(include_args)
foreach(file ${INCLUDE} ${GUIDE})
    list(APPEND include_args --include=${file})
endforeach()
execute_process(
    COMMAND help2man --no-info --no-discard-stderr --version-string=${VERSION}
            --name=${SUMMARY} --section=1 ${include_args} --output=${OUT}.tmp ${PROGRAM}
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "help2man failed for ${PROGRAM}")
endif()
# The build folder's path is no part of the program's name.
file(READ ${OUT}.tmp page)
string(REPLACE "${PROGRAM}" "${NAME}" page "${page}")
file(WRITE ${OUT} "${page}")
file(REMOVE ${OUT}.tmp)
execute_process(COMMAND gzip -9nf ${OUT} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "gzip failed for ${OUT}")
endif()

# After CPack: the debug symbols package beside the stripped one.
execute_process(
    COMMAND ${CPACK_VORLANE_SOURCE_DIR}/packaging/make-dbgsym.sh ${CPACK_VORLANE_BUILD_DIR}
            ${CPACK_PACKAGE_DIRECTORY} ${CPACK_PACKAGE_VERSION} ${CPACK_VORLANE_SOURCE_DIR}
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "vorlane-dbgsym could not be made")
endif()

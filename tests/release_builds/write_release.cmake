# Writes a release build's settings: cmake -DTEMPLATE= -DOUTPUT=
# -DPUBLIC_KEY_FILE= -DVERSION= -DFIRST_CHECK= -P write_release.cmake
execute_process(COMMAND base64 -w0 ${PUBLIC_KEY_FILE} OUTPUT_VARIABLE PUBLIC_KEY RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR PUBLIC_KEY STREQUAL "")
    message(FATAL_ERROR "could not read the public key ${PUBLIC_KEY_FILE}")
endif()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)

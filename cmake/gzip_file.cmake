# Compresses one file the way Debian packages want it: gzip -9n, so the
# result holds no name and no time and is the same bytes on every run.
#   cmake -DIN=<file> -DOUT=<file.gz> -P gzip_file.cmake
execute_process(COMMAND gzip -9n -c INPUT_FILE ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "gzip -9n ${IN}: ${status}")
endif()

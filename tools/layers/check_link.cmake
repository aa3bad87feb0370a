# Builds the program of the libraries below the controls (-DTARGET, in -DBUILD_DIR) and fails when it
# does not link, or when its link line names the window layer or a window library.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TARGET} does not link without the window layer:\n${out}")
endif()
execute_process(COMMAND ${NINJA} -C ${BUILD_DIR} -t commands ${TARGET}
                RESULT_VARIABLE rc OUTPUT_VARIABLE commands ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot read the link line of ${TARGET}: ${err}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${commands}")
list(GET lines -1 link)
string(REGEX MATCHALL "libkx_ui\\.a|-lkx_ui|[^ ]*SDL2[^ ]*|[^ ]*cairo[^ ]*|[^ ]*pango[^ ]*" window "${link}")
if(window)
  list(REMOVE_DUPLICATES window)
  message(FATAL_ERROR "${TARGET} links window libraries: ${window}")
endif()
execute_process(COMMAND ${BUILD_DIR}/tools/${TARGET} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TARGET} ended with ${rc}")
endif()
message(STATUS "${TARGET}: linked from the libraries below the controls, no window library on its line")

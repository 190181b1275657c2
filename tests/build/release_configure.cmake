# Configures the project as a release twice, without and with an account origin: the first must
# stop with a message that says what is missing, the second must go through.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P release_configure.cmake
foreach(var IN ITEMS SOURCE_DIR WORK_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(configure_release name origin)
  file(REMOVE_RECURSE "${WORK_DIR}/${name}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/${name}" -G Ninja
            -DQUILLET_DEV_BUILD=OFF "-DQUILLET_ACCOUNT_ORIGIN=${origin}"
            -DQUILLET_BUILD_TESTS=OFF -DQUILLET_BUILD_BENCH=OFF
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(REMOVE_RECURSE "${WORK_DIR}/${name}")
  set(result "${result}" PARENT_SCOPE)
  set(output "${out}${err}" PARENT_SCOPE)
endfunction()

# Blank counts as none.
configure_release(no-origin " ")
if(result EQUAL 0)
  message(FATAL_ERROR "a release build without an account origin configured")
endif()
if(NOT output MATCHES "needs the account service's origin")
  message(FATAL_ERROR "the refusal does not say what is missing:\n${output}")
endif()

configure_release(with-origin "https://accounts.example.com")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a release build with an account origin did not configure:\n${output}")
endif()

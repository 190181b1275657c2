# The executable's start-up links only what the first paint needs: libraries that the host loads
# itself on first use (libcurl, net/curl_library) must not be among those the dynamic loader maps
# before main. Someone linking one again would bring its start-up cost back unnoticed.
#   cmake -DEXECUTABLE=... -P loaded_on_first_use.cmake
if(NOT EXECUTABLE)
  message(FATAL_ERROR "EXECUTABLE is not set")
endif()
execute_process(COMMAND readelf --dynamic "${EXECUTABLE}"
  OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf could not read ${EXECUTABLE}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "${EXECUTABLE} names no libraries: not a dynamically linked executable?")
endif()
foreach(library IN ITEMS libcurl)
  if(needed MATCHES "${library}")
    message(FATAL_ERROR "${EXECUTABLE} links ${library} at start; it is loaded on first use")
  endif()
endforeach()

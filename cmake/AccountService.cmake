# The account service is outside this system; its origin and the two code prefixes of its
# contract are settings of the build. A development build without an origin starts with accounts
# "not_configured" unless TAVRIN_DEV_ACCOUNT_ORIGIN points it at a local service (see
# tools/dev-account-service); a release build needs one (tests/build checks this).
set(QUILLET_ACCOUNT_ORIGIN "" CACHE STRING "https origin of the account service, e.g. https://accounts.example.com")
# A release build reads no development settings, so without an origin nobody could ever sign in:
# refuse to configure one rather than ship an app whose sign-in cannot work.
string(STRIP "${QUILLET_ACCOUNT_ORIGIN}" quillet_account_origin_trimmed)
if(NOT QUILLET_DEV_BUILD AND quillet_account_origin_trimmed STREQUAL "")
  message(FATAL_ERROR
    "A release build (QUILLET_DEV_BUILD=OFF) needs the account service's origin: configure with "
    "-DQUILLET_ACCOUNT_ORIGIN=https://accounts.example.com (the service users sign in with).")
endif()
set(QUILLET_APP_CODE_PREFIX "tac_" CACHE STRING "Prefix of the one-time app codes (three lower-case letters and _)")
set(QUILLET_REFRESH_TOKEN_PREFIX "trt_" CACHE STRING "Prefix of the refresh tokens (three lower-case letters and _)")
foreach(prefix IN ITEMS "${QUILLET_APP_CODE_PREFIX}" "${QUILLET_REFRESH_TOKEN_PREFIX}")
  if(NOT prefix MATCHES "^[a-z][a-z][a-z]_$")
    message(FATAL_ERROR "account-service code prefix '${prefix}' is not three lower-case letters and _")
  endif()
endforeach()
target_compile_definitions(quillet_core PUBLIC
  QUILLET_ACCOUNT_ORIGIN="${QUILLET_ACCOUNT_ORIGIN}"
  QUILLET_APP_CODE_PREFIX="${QUILLET_APP_CODE_PREFIX}"
  QUILLET_REFRESH_TOKEN_PREFIX="${QUILLET_REFRESH_TOKEN_PREFIX}")

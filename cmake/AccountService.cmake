# The account service is outside this system; its origin and the two code prefixes of its
# contract are settings of the build. Without an origin the build starts with accounts
# "not_configured"; development builds may point at a local service through
# TAVRIN_DEV_ACCOUNT_ORIGIN instead (see tools/dev-account-service).
set(QUILLET_ACCOUNT_ORIGIN "" CACHE STRING "https origin of the account service, e.g. https://accounts.example.com")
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

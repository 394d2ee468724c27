# The product reads no configuration at run time: every endpoint is fixed when it is built.
# A development build points at the local development backend; a release build must name all six and the key
# that update manifests are signed with.
set(_dev_base "http://127.0.0.1:54321")
# HS256-signed with the development backend's secret; role "anon", the same role the public key has in production.
set(_dev_key "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJvcnZpc3RlbGxlLWRldiIsInJlZiI6ImxvY2FsIiwicm9sZSI6ImFub24iLCJpYXQiOjE3MDAwMDAwMDAsImV4cCI6NDEwMjQ0NDgwMH0.qhPJEcRPEFno4P2EqyDbOoLKMz18i8oQE1FpuJ5oABo")

set(_endpoint_defaults
  AUTH_URL     "${_dev_base}"
  API_URL      "${_dev_base}"
  DOWNLOAD_URL "${_dev_base}"
  SITE_URL     "${_dev_base}/site"
  DOCS_URL     "${_dev_base}/docs"
  PUBLIC_API_KEY "${_dev_key}")

option(ORVISTELLE_RELEASE "Refuse to configure unless every endpoint is given" OFF)

# Every missing or malformed endpoint is named in one message, so that one more configure run is enough.
set(_pairs ${_endpoint_defaults})
set(_problems "")
while(_pairs)
  list(POP_FRONT _pairs _name _default)
  set(_var ORVISTELLE_${_name})
  if(ORVISTELLE_RELEASE)
    if(NOT DEFINED ${_var} OR "${${_var}}" STREQUAL "")
      string(APPEND _problems "\n  -D${_var}=... is missing")
      continue()
    endif()
  else()
    set(${_var} "${_default}" CACHE STRING "Build-time endpoint ${_name}")
  endif()
  if(_name MATCHES "_URL$" AND NOT "${${_var}}" MATCHES "^https?://[^ ]*[^/ ]$")
    string(APPEND _problems "\n  ${_var} must be an http(s) base URL without a trailing slash, got '${${_var}}'")
  endif()
endwhile()
# Release manifests are signed with the private half of this Ed25519 key (tools/sign-manifest keygen prints it).
# A development build may go without one and then takes manifests unsigned.
if(ORVISTELLE_RELEASE AND "${ORVISTELLE_UPDATE_PUBLIC_KEY}" STREQUAL "")
  string(APPEND _problems "\n  -DORVISTELLE_UPDATE_PUBLIC_KEY=... is missing")
elseif(NOT ORVISTELLE_RELEASE)
  set(ORVISTELLE_UPDATE_PUBLIC_KEY "" CACHE STRING "Base64 of the Ed25519 key update manifests are signed with")
endif()
string(LENGTH "${ORVISTELLE_UPDATE_PUBLIC_KEY}" _key_length)
if(NOT _key_length EQUAL 0
   AND (NOT _key_length EQUAL 44 OR NOT ORVISTELLE_UPDATE_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+=$"))
  string(APPEND _problems "\n  ORVISTELLE_UPDATE_PUBLIC_KEY must be the base64 of a 32-byte Ed25519 public key")
endif()
if(_problems)
  message(FATAL_ERROR "The product has no run-time configuration; fix these endpoints:${_problems}")
endif()

if(ORVISTELLE_RELEASE)
  set(ORVISTELLE_RELEASE_BUILD true)
else()
  set(ORVISTELLE_RELEASE_BUILD false)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildConfig.h.in ${CMAKE_BINARY_DIR}/generated/orvistelle/BuildConfig.h @ONLY)
add_library(orvistelle_config INTERFACE)
target_include_directories(orvistelle_config INTERFACE $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/generated>)

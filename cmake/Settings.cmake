# Deployment settings: one JSON file read at configure time and compiled into the
# host (a generated header) and the page (the front-end build reads the same file).
# TENURIST_DEPLOYMENT names another file; the default is the local stand-ins.
if(DEFINED ENV{TENURIST_DEPLOYMENT})
  set(TENURIST_DEPLOYMENT_FILE "$ENV{TENURIST_DEPLOYMENT}")
else()
  set(TENURIST_DEPLOYMENT_FILE "${CMAKE_SOURCE_DIR}/deploy/settings.json")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TENURIST_DEPLOYMENT_FILE}")
file(READ "${TENURIST_DEPLOYMENT_FILE}" _tenurist_settings)

set(_settings_header "// Generated from the deployment settings; do not edit.\n#pragma once\n\nnamespace tenurist::settings {\n")
foreach(_key businessApiOrigin documentDbOrigin objectStorageOrigin pictureOrigin tileOrigin officeOrigin)
  string(JSON _value GET "${_tenurist_settings}" ${_key})
  if(NOT _value MATCHES "^https?://[^/]+$")
    message(FATAL_ERROR "deployment setting ${_key} must be an origin (scheme://host[:port]): '${_value}'")
  endif()
  string(APPEND _settings_header "inline constexpr const char* ${_key} = \"${_value}\";\n")
endforeach()
string(APPEND _settings_header "}  // namespace tenurist::settings\n")
set(TENURIST_SETTINGS_HEADER "${CMAKE_BINARY_DIR}/generated/deployment_settings.h")
file(CONFIGURE OUTPUT "${TENURIST_SETTINGS_HEADER}" CONTENT "${_settings_header}")
set(TENURIST_GENERATED_INCLUDE "${CMAKE_BINARY_DIR}/generated")

# The tile token is a secret of the deployment: it comes from the environment of
# the configure step, never from a committed file. Only its hash is written to
# the build folder, so a changed token rebuilds the front end.
set(TENURIST_TILE_TOKEN "$ENV{TENURIST_TILE_TOKEN}")
string(SHA256 _tile_token_hash "${TENURIST_TILE_TOKEN}")
set(TENURIST_TILE_TOKEN_STAMP "${CMAKE_BINARY_DIR}/generated/tile_token.sha256")
file(CONFIGURE OUTPUT "${TENURIST_TILE_TOKEN_STAMP}" CONTENT "${_tile_token_hash}\n")

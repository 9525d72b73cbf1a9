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

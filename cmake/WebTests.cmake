# The JavaScript suites run under ctest with the C++ ones, so one runner reports
# every test: the front end's unit tests, each browser spec file (headless
# Chromium against the built front end; each starts the services it needs on
# free ports), and the stand-in services' own tests.
find_program(NPM_EXECUTABLE npm REQUIRED)
find_program(NODE_EXECUTABLE node REQUIRED)

add_test(NAME web_unit
  COMMAND ${NPM_EXECUTABLE} test --silent
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web)
# The document-file tests reach the real native library through the geometry server.
set_tests_properties(web_unit PROPERTIES LABELS "web" TIMEOUT ${TENURIST_TEST_TIMEOUT} PROCESSORS 2
  ENVIRONMENT "TENURIST_GEOMETRY_SERVER=$<TARGET_FILE:geometry_server>")

file(GLOB _browser_specs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/tests/browser/*.spec.mjs)
foreach(_spec IN LISTS _browser_specs)
  get_filename_component(_name ${_spec} NAME_WE)
  add_test(NAME web_browser_${_name}
    COMMAND ${NODE_EXECUTABLE} ${TENURIST_NODE_TEST_FLAGS} --test ${_spec}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web)
  # Chromium rendering WebGL in software keeps more than one core busy; ctest
  # counts two, so a full parallel run does not starve the pages' timers.
  set_tests_properties(web_browser_${_name} PROPERTIES LABELS "web;browser" TIMEOUT ${TENURIST_TEST_TIMEOUT} PROCESSORS 2
    ENVIRONMENT "TENURIST_GEOMETRY_SERVER=$<TARGET_FILE:geometry_server>")
endforeach()

# The stand-in services' tests (their `npm test`), a test per file.
file(GLOB _standin_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/standins/test/*.test.mjs)
foreach(_file IN LISTS _standin_tests)
  get_filename_component(_name ${_file} NAME_WE)
  add_test(NAME standins_${_name}
    COMMAND ${NODE_EXECUTABLE} ${TENURIST_NODE_TEST_FLAGS} --test ${_file}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/standins)
  set_tests_properties(standins_${_name} PROPERTIES LABELS "standins" TIMEOUT ${TENURIST_TEST_TIMEOUT})
endforeach()

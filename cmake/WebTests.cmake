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

# The browser tests' own pages (web/tests/browser/*-harness) are built once
# with everything else, after the front end, instead of by each spec file that
# serves one; a spec file run on its own builds its page itself.
set(_test_pages ${CMAKE_BINARY_DIR}/web/test-pages)
file(GLOB_RECURSE _page_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/src/lib/*)
list(FILTER _page_sources EXCLUDE REGEX "\\.(test|spec)\\.m?[jt]s$")
set(_page_stamps)
file(GLOB _page_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/tests/browser/*-harness)
foreach(_page_dir IN LISTS _page_dirs)
  get_filename_component(_page ${_page_dir} NAME)
  file(GLOB _page_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/tests/browser/${_page}/*)
  add_custom_command(
    OUTPUT ${_test_pages}/${_page}.stamp
    COMMAND ${NODE_EXECUTABLE} tests/browser/map-harness/build.mjs ${_test_pages}/${_page} tests/browser/${_page}
    COMMAND ${CMAKE_COMMAND} -E touch ${_test_pages}/${_page}.stamp
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web
    DEPENDS ${_page_files} ${_page_sources} ${CMAKE_SOURCE_DIR}/web/tests/browser/map-harness/build.mjs ${CMAKE_SOURCE_DIR}/web/package-lock.json
    COMMENT "Building the browser tests' page ${_page}"
    VERBATIM)
  list(APPEND _page_stamps ${_test_pages}/${_page}.stamp)
endforeach()
add_custom_target(browser_test_pages ALL DEPENDS ${_page_stamps})
# The front end's build installs the npm packages of a fresh checkout.
add_dependencies(browser_test_pages tenurist_assets)

file(GLOB _browser_specs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/tests/browser/*.spec.mjs)
foreach(_spec IN LISTS _browser_specs)
  get_filename_component(_name ${_spec} NAME_WE)
  add_test(NAME web_browser_${_name}
    COMMAND ${NODE_EXECUTABLE} ${TENURIST_NODE_TEST_FLAGS} --test ${_spec}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web)
  # Chromium rendering WebGL in software keeps more than one core busy; ctest
  # counts two, so a full parallel run does not starve the pages' timers.
  set_tests_properties(web_browser_${_name} PROPERTIES LABELS "web;browser" TIMEOUT ${TENURIST_TEST_TIMEOUT} PROCESSORS 2
    ENVIRONMENT "TENURIST_GEOMETRY_SERVER=$<TARGET_FILE:geometry_server>;TENURIST_TEST_PAGES=${_test_pages}")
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

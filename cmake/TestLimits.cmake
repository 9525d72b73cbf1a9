# Time limits of the tests are limits on hangs, not on speed. Tests run on
# shared machines with as few as two cores beside other jobs, where a test can
# take many times as long as on an idle machine; a limit only ends one that
# would never end by itself. (Single waits inside the tests use HANG_MS of
# tests/limits.mjs.)
set(TENURIST_TEST_TIMEOUT 1800)
# gtest_discover_tests runs each test program at build time to list its
# tests, by default within 5 s, which a busy machine can take just to load it.
set(TENURIST_GTEST_DISCOVERY_TIMEOUT 600)
# Every node test file runs with these: once its tests and their clean-up have
# run, the process ends (--test-force-exit), after tests/endsClean.mjs has given
# what the file started a few seconds to end by itself, and failed the file,
# naming each, if anything is still running.
set(TENURIST_NODE_TEST_FLAGS --import ${CMAKE_SOURCE_DIR}/tests/endsClean.mjs --test-force-exit)

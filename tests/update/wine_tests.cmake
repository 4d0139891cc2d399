# Local HTTPS servers for the update-check suites: a fresh test CA and certificates in the build tree,
# served on 127.0.0.1 by a python3 script that also ends by itself after 15 minutes.
set(update_server_dir ${CMAKE_BINARY_DIR}/update-server)
add_test(NAME update.server.start COMMAND ${CMAKE_CURRENT_LIST_DIR}/update_server.sh start ${update_server_dir})
add_test(NAME update.server.stop COMMAND ${CMAKE_CURRENT_LIST_DIR}/update_server.sh stop ${update_server_dir})
set_tests_properties(update.server.start PROPERTIES FIXTURES_SETUP update_server TIMEOUT 60)
set_tests_properties(update.server.stop PROPERTIES FIXTURES_CLEANUP update_server)
foreach(suite UpdateFetch UpdateCheckFlow)
    set_tests_properties(wine.win_tests.${suite} PROPERTIES FIXTURES_REQUIRED "wine;update_server")
endforeach()
# The tests trust the test CA through the prefix's certificate store.
target_link_libraries(win_tests PRIVATE crypt32)

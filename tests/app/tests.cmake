list(APPEND VORLITH_CORE_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/settings_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_and_time_test.cpp)
list(APPEND VORLITH_WIN_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/settings_store_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trace_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/message_loop_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/background_threads_test.cpp)
list(APPEND VORLITH_SERIAL_SUITES StartupInstance)

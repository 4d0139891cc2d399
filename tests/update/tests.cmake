list(APPEND VORLITH_CORE_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/update_parse_test.cpp)
list(APPEND VORLITH_WIN_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/dialog_answerer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_test_server.cpp
    ${CMAKE_CURRENT_LIST_DIR}/delete_logs_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_fetch_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_flow_test.cpp)

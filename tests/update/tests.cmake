list(APPEND VORLITH_CORE_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/update_parse_test.cpp)

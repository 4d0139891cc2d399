list(APPEND VORLITH_CORE_TESTS ${CMAKE_CURRENT_LIST_DIR}/encoder_rules_test.cpp)
list(APPEND VORLITH_WIN_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/encoder_doubles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoder_win_test.cpp)

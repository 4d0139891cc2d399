list(APPEND VORLITH_CORE_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/base_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows_names_test.cpp)
list(APPEND VORLITH_WIN_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/safe_file_win_test.cpp)

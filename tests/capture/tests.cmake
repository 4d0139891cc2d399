list(APPEND VORLITH_CORE_TESTS ${CMAKE_CURRENT_LIST_DIR}/capture_crop_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows_build_test.cpp)
list(APPEND VORLITH_WIN_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/capture_doubles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recording_stand_in.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture_start_win_test.cpp)

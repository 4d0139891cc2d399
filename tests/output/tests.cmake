list(APPEND VORLITH_CORE_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/json_writer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/manifest_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp4_boxes_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pending_manifest_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp4_samples_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recovery_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/saved_summary_test.cpp)
list(APPEND VORLITH_WIN_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/manifest_file_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pending_manifest_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform_match_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recovery_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recovery_startup_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/saved_dialog_test.cpp)
# Starts a normal-mode vorlith.exe.
list(APPEND VORLITH_SERIAL_SUITES RecoveryAtStartup)

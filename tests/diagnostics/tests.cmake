list(APPEND VORLITH_CORE_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/report_driver_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/report_redaction_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/report_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/report_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/self_test_gpu_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/self_test_rules_test.cpp)
list(APPEND VORLITH_WIN_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/report_build_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/report_dialog_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/report_machine_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reference_gpu_stages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp4_sink_writer_double.cpp
    ${CMAKE_CURRENT_LIST_DIR}/self_test_encode_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/self_test_gpu_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/self_test_watchdog_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/self_test_win_test.cpp)

list(APPEND VORLITH_CORE_TESTS ${CMAKE_CURRENT_LIST_DIR}/encoder_rules_test.cpp
     ${CMAKE_CURRENT_LIST_DIR}/mp4_sample_prep_test.cpp)
list(APPEND VORLITH_WIN_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/encoder_doubles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoder_property_double.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoder_property_store_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoder_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoder_media_sink_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media_sink_test_streams.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media_sink_writer_double.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media_sink_writer_double_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp4_media_sink_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media_foundation_missing_exe_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media_foundation_startup_win_test.cpp)
# A normal-mode instance registers the default global shortcuts.
list(APPEND VORLITH_SERIAL_SUITES MediaFoundationMissingExe)

list(APPEND VORLITH_CORE_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/audio_tracks_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/command_line_parse_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hotkey_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tray_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_and_time_test.cpp)
list(APPEND VORLITH_WIN_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/settings_store_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trace_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hotkeys_test.cpp)
# These need the default global shortcuts free, which a normal-mode instance registers.
list(APPEND VORLITH_SERIAL_SUITES HotkeyRegistration)
# These count the lines of the run-trace beside the test binary, which other suites write to as well.
list(APPEND VORLITH_ALONE_SUITES Trace)

list(APPEND VORLITH_WIN_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_recovery_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_recovery_exe_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/preflight_settings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/message_loop_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/background_threads_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main_window_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/command_line_exe_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hotkey_conflict_exe_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/planted_dll_exe_test.cpp)
list(APPEND VORLITH_SERIAL_SUITES StartupInstance)
# These hold the default global shortcuts (or need them free), which a normal-mode instance registers.
list(APPEND VORLITH_SERIAL_SUITES HotkeyConflictExe MainWindowTest CommandLineBesideTray PlantedDllExe
    StartupRecoveryExe PreflightSettings)

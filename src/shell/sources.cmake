# The shell: start-up and the message loop, the main window, the tray icon, global shortcuts, the
# background threads, the shutdown, the "--report" and the "--self-test" runs. main.cpp is the executable's own source
# (CMakeLists.txt).
list(APPEND VORLITH_WIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/background_threads.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/preflight_start.cpp
    ${CMAKE_CURRENT_LIST_DIR}/report_command.cpp
    ${CMAKE_CURRENT_LIST_DIR}/self_test_command.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shutdown.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup_recovery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tray.cpp)

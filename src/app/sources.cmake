# Portable core: no Windows header.
list(APPEND VORLITH_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/command_line_parse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hotkey_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tray_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_format.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trace_format.cpp)

list(APPEND VORLITH_WIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/app_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/background_threads.cpp
    ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hotkeys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modeless_dialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/preflight_start.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shutdown.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trace.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tray.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_resources.cpp)

list(APPEND VORLITH_WIN_LIBRARIES mfplat mfuuid uxtheme)

# Process-wide records: the shared state, settings, command line, run-trace and the current recording.
# Portable core: no Windows header.
list(APPEND VORLITH_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/audio_tracks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/command_line_parse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hotkey_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/own_recordings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recording_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_format.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trace_format.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tray_rules.cpp)

list(APPEND VORLITH_WIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/app_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hotkeys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modeless_dialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/notices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trace.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_resources.cpp)

list(APPEND VORLITH_WIN_LIBRARIES mfuuid uxtheme)

list(APPEND VORLITH_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/output_names.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_rate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stop_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stop_outcome.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_target.cpp)
list(APPEND VORLITH_WIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/capture_request.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture_start.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recording_control.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session_end.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recording_start.cpp
    ${CMAKE_CURRENT_LIST_DIR}/diag_sidecar.cpp)
list(APPEND VORLITH_WIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/recording_files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/disk_guard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/manifest_saving.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stop_conclusion.cpp)

list(APPEND VORLITH_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/preflight_rules.cpp)
list(APPEND VORLITH_WIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/preflight_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/preflight_meters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/preflight_targets.cpp)

list(APPEND VORLITH_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/region_geometry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/countdown_rules.cpp)
list(APPEND VORLITH_WIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/region_overlay.cpp)
list(APPEND VORLITH_WIN_LIBRARIES msimg32 dwmapi)

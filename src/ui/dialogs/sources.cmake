# Portable core: template bytes, the settings layout, the settings dialog's rules, build-time texts.
list(APPEND VORLITH_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dialog_template.cpp
    ${CMAKE_CURRENT_LIST_DIR}/product_info.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_layout.cpp)

list(APPEND VORLITH_WIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dialog_plumbing.cpp)

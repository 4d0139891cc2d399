# Dialogs: templates, settings, About, Donate, the update check and the delete-logs action.
set(VORLITH_UPDATE_URL "https://vorlith.app/latest.txt" CACHE STRING
    "Address the update check fetches (https:// only; its path is /latest.txt)")
if(NOT VORLITH_UPDATE_URL MATCHES "^https://[^\"\\]+$")
    message(FATAL_ERROR "VORLITH_UPDATE_URL must be an https:// address without quotes or backslashes: ${VORLITH_UPDATE_URL}")
endif()

# Portable core: template bytes, the settings layout, the settings dialog's rules, build-time texts,
# the update response parser.
list(APPEND VORLITH_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dialog_template.cpp
    ${CMAKE_CURRENT_LIST_DIR}/product_info.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_dialog_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialog_layouts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_parse.cpp)

list(APPEND VORLITH_WIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/about_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/clipboard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/delete_logs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialog_plumbing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialog_scroll_panel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/donate_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/saved_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_dialog.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/update_check.cpp PROPERTIES COMPILE_DEFINITIONS
    "VORLITH_UPDATE_URL=\"${VORLITH_UPDATE_URL}\"")

list(APPEND VORLITH_WIN_LIBRARIES winhttp)

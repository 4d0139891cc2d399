# Portable core: no Windows header.
list(APPEND VORLITH_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/json_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/manifest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp4_boxes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pending_manifest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recovery_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/saved_summary.cpp)
# The manifest names the version people see.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/manifest.cpp PROPERTIES
    COMPILE_DEFINITIONS "VORLITH_APP_VERSION=\"${VORLITH_VERSION_TEXT}\"")

list(APPEND VORLITH_WIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/atomic_write.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_hash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/manifest_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pending_manifest_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recovery.cpp)

list(APPEND VORLITH_WIN_LIBRARIES bcrypt)

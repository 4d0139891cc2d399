# What every subsystem shares: text conversion, arithmetic, names, owners and the web opener. Nothing
# here includes a header of another folder.
# Portable core: no Windows header.
list(APPEND VORLITH_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/https_address.cpp
    ${CMAKE_CURRENT_LIST_DIR}/long_path.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mul_div.cpp
    ${CMAKE_CURRENT_LIST_DIR}/utf8.cpp
    ${CMAKE_CURRENT_LIST_DIR}/video_names.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows_names.cpp)

list(APPEND VORLITH_WIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dib_section.cpp
    ${CMAKE_CURRENT_LIST_DIR}/long_path_platform.cpp
    ${CMAKE_CURRENT_LIST_DIR}/safe_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/web_address.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows_version.cpp)

list(APPEND VORLITH_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/capture_crop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/graphics_device_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_slots.cpp)
list(APPEND VORLITH_WIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/video_tick_thread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/constant_rate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/graphics_device.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_path.cpp)
list(APPEND VORLITH_WIN_LIBRARIES d3d11 dxgi dwmapi runtimeobject)

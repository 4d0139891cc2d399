list(APPEND VORLITH_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/encoder_rules.cpp)
list(APPEND VORLITH_WIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/audio_clock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoder_create.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoder_queue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoder_worker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoder_release_callbacks.cpp)
list(APPEND VORLITH_WIN_LIBRARIES mfplat mfreadwrite mfuuid evr d3d11 dxgi synchronization wmcodecdspuuid)

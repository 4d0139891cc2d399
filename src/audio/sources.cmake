# Portable core: no Windows header.
list(APPEND VORLITH_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/audio_ring.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mixer.cpp)

list(APPEND VORLITH_WIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/audio_platform.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_thread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture_client.cpp
    ${CMAKE_CURRENT_LIST_DIR}/loopback.cpp
    ${CMAKE_CURRENT_LIST_DIR}/microphone.cpp
    ${CMAKE_CURRENT_LIST_DIR}/microphones.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ring_mapping.cpp)

list(APPEND VORLITH_WIN_LIBRARIES avrt mmdevapi synchronization)

# Portable core: no Windows header.
list(APPEND VORLITH_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/audio_ring.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mix_loops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mixer.cpp)

if(MINGW)
    # 64-bit Windows keeps the stack only 16-byte aligned and GCC cannot align it further there, yet it may
    # spill AVX2 registers with 32-byte aligned moves: the assembler makes any such move unaligned.
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/mix_loops.cpp PROPERTIES
        COMPILE_OPTIONS "-Wa,-muse-unaligned-vector-move")
endif()

list(APPEND VORLITH_WIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/audio_platform.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_thread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture_client.cpp
    ${CMAKE_CURRENT_LIST_DIR}/loopback.cpp
    ${CMAKE_CURRENT_LIST_DIR}/microphone.cpp
    ${CMAKE_CURRENT_LIST_DIR}/microphones.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ring_mapping.cpp)

list(APPEND VORLITH_WIN_LIBRARIES avrt mmdevapi synchronization)

list(APPEND VORLITH_CORE_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/mirrored_memory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_ring_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mixer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mixer_tracks_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_clock_drift_test.cpp)
list(APPEND VORLITH_WIN_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/ring_mapping_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/microphone_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_thread_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_client_doubles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/loopback_win_test.cpp)

if(WIN32)
    # Audio speed, measured by hand (never by ctest): scripts/bench.sh.
    add_executable(audio_benchmark ${CMAKE_CURRENT_LIST_DIR}/audio_benchmark.cpp)
    target_link_libraries(audio_benchmark PRIVATE vorlith_win mfplat)
    target_link_options(audio_benchmark PRIVATE -municode)
    target_include_directories(audio_benchmark PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
endif()

if(NOT WIN32)
    vorlith_native_benchmark(mix_benchmark ${CMAKE_CURRENT_LIST_DIR}/mix_benchmark.cpp
        ${CMAKE_SOURCE_DIR}/src/audio/mixer.cpp ${CMAKE_SOURCE_DIR}/src/audio/mix_loops.cpp
        ${CMAKE_SOURCE_DIR}/src/audio/audio_ring.cpp
        ${CMAKE_SOURCE_DIR}/src/base/mul_div.cpp)
endif()

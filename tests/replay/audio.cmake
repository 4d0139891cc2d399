# The replay's sound player and its tests. VORLITH_REPLAY_AUDIO_SOURCES is what a program that plays
# the replay's sound links (with vorlith_win).
set(VORLITH_REPLAY_AUDIO_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/replay_audio.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_audio_loop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_audio_schedule.cpp)
list(APPEND VORLITH_CORE_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/replay_audio_schedule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_audio_schedule_test.cpp)
list(APPEND VORLITH_WIN_TESTS
    ${VORLITH_REPLAY_AUDIO_SOURCES}
    ${CMAKE_CURRENT_LIST_DIR}/replay_audio_win_test.cpp)

if(WIN32)
    # Measured as a replay plays, with PulseAudio's stream latency at 60 ms (see replay_audio.h): one
    # stream's loop then stays within a few ms for minutes, where the default 10 ms periods shift it by
    # 10-15 ms whenever Wine's audio timer runs late. Set once the suite's test exists (tests/CMakeLists.txt
    # adds it after including this file).
    cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} CALL
        set_property TEST wine.win_tests.ReplayAudio APPEND PROPERTY ENVIRONMENT PULSE_LATENCY_MSEC=60)
    # The suites that play into the null sink or time what its monitor captures never run beside each
    # other.
    cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} CALL
        set_property TEST wine.win_tests.ReplayAudio wine.win_tests.MicrophoneCapture
        wine.win_tests.AudioThreadDelivery APPEND PROPERTY RESOURCE_LOCK vorlith_null_sink)
endif()

# The replay's sound player and its tests. VORLITH_REPLAY_AUDIO_SOURCES is what a program that plays
# the replay's sound links (with vorlith_win); replay_audio_loop.cpp measures the loop to the capture
# device (for a replay that compensates it).
set(VORLITH_REPLAY_AUDIO_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/replay_audio.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_audio_schedule.cpp)
list(APPEND VORLITH_CORE_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/replay_audio_schedule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_audio_schedule_test.cpp)
list(APPEND VORLITH_WIN_TESTS
    ${VORLITH_REPLAY_AUDIO_SOURCES}
    ${CMAKE_CURRENT_LIST_DIR}/replay_audio_loop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_audio_win_test.cpp)

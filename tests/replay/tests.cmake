# The replay (scripts/replay.sh): vorlith_replay.exe records a prepared input in real time under Wine
# through the program's own code, with the doubles of tests/ where Wine has nothing. Windows build only.
if(NOT WIN32)
    return()
endif()

set(replay_dir ${CMAKE_CURRENT_LIST_DIR})
set(replay_sources
    ${replay_dir}/replay_main.cpp
    ${replay_dir}/replay_gpu_stages.cpp
    ${replay_dir}/replay_sink_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../capture/capture_doubles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../gpu/gpu_reference.cpp)
# The sound player; a silent stand-in until it is in the tree.
if(EXISTS ${replay_dir}/replay_audio.cpp)
    list(APPEND replay_sources ${replay_dir}/replay_audio.cpp)
else()
    list(APPEND replay_sources ${replay_dir}/replay_audio_standin.cpp)
endif()
add_executable(vorlith_replay ${replay_sources})
target_link_libraries(vorlith_replay PRIVATE vorlith_win)
target_include_directories(vorlith_replay PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_options(vorlith_replay PRIVATE -municode)

if(EXISTS ${replay_dir}/audio.cmake)
    include(${replay_dir}/audio.cmake)
endif()

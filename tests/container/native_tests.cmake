# Natively only: the developer tool that writes elementary streams through the product's writer
# (scripts/mux.sh), and the round trips that check its files with ffmpeg (checks/).
add_executable(vorlith_mux
    ${CMAKE_CURRENT_LIST_DIR}/mux/annexb_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mux/audio_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mux/av1_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mux/mux_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mux/mux_main.cpp)
target_link_libraries(vorlith_mux PRIVATE vorlith_core)
target_include_directories(vorlith_mux PRIVATE ${CMAKE_CURRENT_LIST_DIR})

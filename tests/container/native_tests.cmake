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
# ctest runs the round trips with the tool of this tree, so building the tests builds it.
add_dependencies(core_tests vorlith_mux)

# Round trips: inputs made by ffmpeg, muxed, cut and recovered, checked by ffmpeg (checks/). A case
# whose encoder this ffmpeg lacks is reported as skipped (exit code 77).
foreach(mux_case faults h264_aac44 h264_no_bframes hevc_aac48 hevc10_flac24 av1_obu_flac16 av1_ivf)
    add_test(NAME container.mux.${mux_case}
        COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/checks/mux_round_trip.py $<TARGET_FILE:vorlith_mux>
                ${CMAKE_BINARY_DIR}/mux-checks/${mux_case} ${mux_case})
    set_tests_properties(container.mux.${mux_case} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endforeach()

# Our MP4 writer: the fragmented, crash-safe file while recording, the finish in place into a
# standard MP4, recovery of an unfinished one, and the codec data they describe. Portable core: no
# Windows header.
list(APPEND VORLITH_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/annexb.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio_config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/av1_obu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/colour.cpp
    ${CMAKE_CURRENT_LIST_DIR}/h264_hevc_config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/parameter_sets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/movie_index.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp4_finish.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp4_recover.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp4_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sample_entry.cpp)

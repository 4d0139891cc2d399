# The HLSL sources become a C++ table at build time (the program compiles them at run time).
set(vorlith_shader_table ${CMAKE_BINARY_DIR}/generated/encode/shader_table.cpp)
file(GLOB vorlith_shader_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/shaders/*.hlsl)
add_custom_command(OUTPUT ${vorlith_shader_table}
    COMMAND ${CMAKE_COMMAND} -DSHADER_DIR=${CMAKE_CURRENT_LIST_DIR}/shaders -DOUTPUT=${vorlith_shader_table}
            -P ${CMAKE_CURRENT_LIST_DIR}/embed_shaders.cmake
    DEPENDS ${vorlith_shader_files} ${CMAKE_CURRENT_LIST_DIR}/embed_shaders.cmake
    COMMENT "Embedding the GPU shader sources")
list(APPEND VORLITH_CORE_SOURCES ${vorlith_shader_table} ${CMAKE_CURRENT_LIST_DIR}/convert_reference.cpp
     ${CMAKE_CURRENT_LIST_DIR}/encoder_rules.cpp ${CMAKE_CURRENT_LIST_DIR}/mp4_sample_prep.cpp)
list(APPEND VORLITH_WIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gpu_stages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shader_compile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/container_file_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoder_create.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoder_property_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp4_media_sink_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoder_queue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoder_worker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoder_release_callbacks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp4_media_sink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp4_stream_sink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media_foundation.cpp)
# No Media Foundation import library: media_foundation.cpp loads it at run time (mfuuid holds GUIDs only).
list(APPEND VORLITH_WIN_LIBRARIES d3d11 dxgi mfuuid synchronization wmcodecdspuuid strmiids)

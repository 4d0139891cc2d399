# Natively only: the compute shaders compiled by glslc to SPIR-V and run on a Vulkan device (lavapipe).
find_package(Vulkan QUIET)
find_program(GLSLC glslc)
if(NOT Vulkan_FOUND OR NOT GLSLC)
    message(STATUS "GPU shader tests: no Vulkan or glslc, not built")
    return()
endif()
set(vorlith_spirv_dir ${CMAKE_BINARY_DIR}/spirv)
set(vorlith_shader_dir ${CMAKE_SOURCE_DIR}/src/encode/shaders)
# Registers to bindings as the harness binds them: t0 0, t1 1, u0 2, u1 3, b0 4, s0 5.
set(vorlith_glslc_flags -fshader-stage=compute -x hlsl -fentry-point=main
    -fresource-set-binding t0 0 0 t1 0 1 u0 0 2 u1 0 3 b0 0 4 s0 0 5)
set(vorlith_spirv_files)
foreach(variant "resize_horizontal;resize;-DHORIZONTAL=1;-DGAMMA_CORRECT=0"
                "resize_vertical;resize;-DHORIZONTAL=0;-DGAMMA_CORRECT=0"
                "resize_horizontal_gamma;resize;-DHORIZONTAL=1;-DGAMMA_CORRECT=1"
                "resize_vertical_gamma;resize;-DHORIZONTAL=0;-DGAMMA_CORRECT=1"
                "convert;convert" "convert_chroma;convert;-DCHROMA_ONLY=1" "convert_luma;convert_luma")
    list(POP_FRONT variant name source)
    add_custom_command(OUTPUT ${vorlith_spirv_dir}/${name}.spv
        COMMAND ${CMAKE_COMMAND} -E make_directory ${vorlith_spirv_dir}
        COMMAND ${GLSLC} ${vorlith_glslc_flags} ${variant} ${vorlith_shader_dir}/${source}.hlsl
                -o ${vorlith_spirv_dir}/${name}.spv
        DEPENDS ${vorlith_shader_dir}/${source}.hlsl
        COMMENT "glslc ${name}.spv")
    list(APPEND vorlith_spirv_files ${vorlith_spirv_dir}/${name}.spv)
endforeach()
add_custom_target(vorlith_spirv DEPENDS ${vorlith_spirv_files})

add_library(gpu_harness STATIC ${CMAKE_CURRENT_LIST_DIR}/vulkan_compute.cpp ${CMAKE_CURRENT_LIST_DIR}/gpu_pipeline.cpp)
target_link_libraries(gpu_harness PUBLIC Vulkan::Vulkan vorlith_core)
target_compile_definitions(gpu_harness PUBLIC VORLITH_SPIRV_DIR="${vorlith_spirv_dir}")
# Vulkan structures are filled field by field after {sType}.
target_compile_options(gpu_harness PRIVATE -Wno-missing-field-initializers)
add_dependencies(gpu_harness vorlith_spirv)

add_executable(gpu_tests ${CMAKE_CURRENT_LIST_DIR}/gpu_shader_test.cpp)
target_link_libraries(gpu_tests PRIVATE gpu_harness GTest::gtest_main)
gtest_discover_tests(gpu_tests DISCOVERY_TIMEOUT 60)

add_executable(gpu_convert ${CMAKE_CURRENT_LIST_DIR}/gpu_convert_main.cpp)
target_link_libraries(gpu_convert PRIVATE gpu_harness)

/*
 * Runs the conversion shaders on a vulkan_compute::Runner in a fixed chain: when the output size
 * differs from the input, a horizontal then a vertical resize pass, then either one convert pass
 * or a chroma pass followed by a luma pass that reads the chroma just written. Each pass loads its
 * SPIR-V from spirv_dir and hands the runner images keyed by binding number; output images go in
 * with no data and come back filled. Any failing pass stops the chain with its reason in why, and
 * on success yuv holds the luma plane followed by the chroma plane.
 */
#include "gpu_pipeline.h"

#include "encode/gpu_dispatch.h"

#include <utility>

using vulkan_compute::Image;

namespace {

// An empty word list from read_spirv counts as an unreadable file; only the x and y group counts
// reach the runner.
bool run_pass(vulkan_compute::Runner& runner, const std::string& spirv_path, std::vector<Image>& images,
              const std::vector<float>& matrix, DispatchSize groups, std::string& why) {
    const std::vector<uint32_t> spirv = vulkan_compute::read_spirv(spirv_path);
    if (spirv.empty()) {
        why = "cannot read " + spirv_path;
        return false;
    }
    return runner.run(spirv, images, matrix, groups.x, groups.y, why);
}

} // namespace

bool gpu_convert(vulkan_compute::Runner& runner, const std::string& spirv_dir,
                 const std::vector<uint8_t>& bgra, uint32_t in_width, uint32_t in_height,
                 const ConvertOptions& o, std::vector<uint8_t>& yuv, std::string& why,
                 std::vector<uint8_t>* scaled) {
    const uint32_t w = o.out_width, h = o.out_height;
    std::vector<uint8_t> picture = bgra;
    VkFormat picture_format = VK_FORMAT_B8G8R8A8_UNORM;
    // With equal sizes both resize passes are skipped and the input bytes go straight to
    // conversion, still read as B8G8R8A8.
    if (in_width != w || in_height != h) {
        // As on Direct3D: the captured picture is read as B8G8R8A8, the textures the shaders write
        // (packed through R32_UINT) as R8G8B8A8.
        const VkFormat read = o.gamma_correct ? VK_FORMAT_B8G8R8A8_SRGB : VK_FORMAT_B8G8R8A8_UNORM;
        const VkFormat written = o.gamma_correct ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
        const std::string suffix = o.gamma_correct ? "_gamma.spv" : ".spv";
        // Binding 0 is the source and binding 2 the target, 4 bytes per pixel; the intermediate is
        // already output width but still input height, which is why the horizontal dispatch takes
        // w and in_height.
        std::vector<Image> horizontal = {{0, read, in_width, in_height, 4, bgra},
                                         {2, VK_FORMAT_R32_UINT, w, in_height, 4, {}}};
        if (!run_pass(runner, spirv_dir + "/resize_horizontal" + suffix, horizontal, {},
                      resize_horizontal_dispatch(w, in_height), why))
            return false;
        // The vertical pass reads the horizontal pass's packed bytes again, now as R8G8B8A8 (its
        // sRGB form when gamma_correct is set).
        std::vector<Image> vertical = {{0, written, w, in_height, 4, horizontal[1].data},
                                       {2, VK_FORMAT_R32_UINT, w, h, 4, {}}};
        if (!run_pass(runner, spirv_dir + "/resize_vertical" + suffix, vertical, {},
                      resize_vertical_dispatch(w, h), why))
            return false;
        picture = vertical[1].data;
        // After resizing, conversion reads the pixels as plain R8G8B8A8, even with gamma_correct
        // set.
        picture_format = VK_FORMAT_R8G8B8A8_UNORM;
    }
    if (scaled) { // handed back as B8G8R8A8, like the input
        *scaled = picture;
        // Swaps bytes 0 and 2 of each pixel, so R,G,B,A comes back as B,G,R,A.
        if (picture_format == VK_FORMAT_R8G8B8A8_UNORM)
            for (size_t i = 0; i + 3 < scaled->size(); i += 4)
                std::swap((*scaled)[i], (*scaled)[i + 2]);
    }
    const std::vector<float> matrix(o.bt601 ? std::begin(bt601_matrix) : std::begin(bt709_matrix),
                                    o.bt601 ? std::end(bt601_matrix) : std::end(bt709_matrix));
    // Bytes per sample, 2 for 16-bit p010 and 1 for nv12; chroma holds two interleaved channels at
    // half width and height, so 1280x720 nv12 gives 921,600 luma bytes and 640*360*2 = 460,800
    // chroma bytes.
    const uint32_t sample = o.p010 ? 2 : 1;
    const VkFormat luma_format = o.p010 ? VK_FORMAT_R16_UNORM : VK_FORMAT_R8_UNORM;
    const VkFormat chroma_format = o.p010 ? VK_FORMAT_R16G16_UNORM : VK_FORMAT_R8G8_UNORM;
    std::vector<uint8_t> luma, chroma;
    if (!o.improved) {
        std::vector<Image> images = {{0, picture_format, w, h, 4, picture},
                                     {2, luma_format, w, h, sample, {}},
                                     {3, chroma_format, w / 2, h / 2, 2 * sample, {}}};
        if (!run_pass(runner, spirv_dir + "/convert.spv", images, matrix, convert_dispatch(w, h), why))
            return false;
        luma = images[1].data;
        chroma = images[2].data;
    } else {
        // The chroma pass must run first, writing binding 3, because the luma pass then reads that
        // result at binding 1.
        std::vector<Image> chroma_pass = {{0, picture_format, w, h, 4, picture},
                                          {3, chroma_format, w / 2, h / 2, 2 * sample, {}}};
        if (!run_pass(runner, spirv_dir + "/convert_chroma.spv", chroma_pass, matrix, convert_dispatch(w, h),
                      why))
            return false;
        chroma = chroma_pass[1].data;
        std::vector<Image> luma_pass = {{0, picture_format, w, h, 4, picture},
                                        {1, chroma_format, w / 2, h / 2, 2 * sample, chroma},
                                        {2, luma_format, w, h, sample, {}}};
        if (!run_pass(runner, spirv_dir + "/convert_luma.spv", luma_pass, matrix, luma_dispatch(w, h), why))
            return false;
        luma = luma_pass[2].data;
    }
    // Output layout is the whole luma plane, then the whole interleaved chroma plane.
    yuv = luma;
    yuv.insert(yuv.end(), chroma.begin(), chroma.end());
    return true;
}

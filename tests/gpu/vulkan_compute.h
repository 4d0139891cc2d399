#pragma once
// A small Vulkan compute runner for the project's HLSL shaders compiled to SPIR-V (glslc), used natively
// on the software device (lavapipe). It binds resources the way the Direct3D code does: shader
// resources t0/t1 as sampled images, unordered-access views u0/u1 as storage images, the matrix b0 as a
// uniform buffer and s0 as a linear, edge-clamped sampler (Direct3D 11's default sampler state). The
// register-to-binding map is fixed at compile time: t0 0, t1 1, u0 2, u1 3, b0 4, s0 5.
#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vulkan_compute {

struct Image {
    uint32_t binding; // 0/1: sampled (t0/t1); 2/3: storage (u0/u1)
    VkFormat format;  // e.g. VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R32_UINT, VK_FORMAT_R8G8_UNORM
    uint32_t width, height;
    uint32_t texel_size;       // bytes per texel
    std::vector<uint8_t> data; // tightly packed rows; storage images are read back into it
};

class Runner {
  public:
    Runner() = default;
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // False (with the reason) when no Vulkan device with compute is available.
    bool init(std::string& why);
    // Runs one dispatch; storage images come back in their `data`. `matrix` may be empty.
    bool run(const std::vector<uint32_t>& spirv, std::vector<Image>& images, const std::vector<float>& matrix,
             uint32_t groups_x, uint32_t groups_y, std::string& why);

  private:
    VkInstance instance_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    uint32_t queue_family_ = 0;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkSampler sampler_ = VK_NULL_HANDLE;
};

// Reads a SPIR-V file; empty on failure.
std::vector<uint32_t> read_spirv(const std::string& path);

} // namespace vulkan_compute

/*
 * Runs one compute shader per call on a Vulkan device and hands the results back as byte vectors.
 * Runner::init must succeed first: it picks the first device with a compute queue family and
 * creates the logical device, queue, a resettable command pool and a bilinear clamped sampler, all
 * kept until the Runner is destroyed. Runner::run builds everything else for a single dispatch. It
 * uploads each Image through a host-visible staging buffer, binds an optional uniform buffer at 4
 * and the sampler at 5, records upload, dispatch and readback, and waits for the queue. Every
 * per-run object is registered with Cleanup and released on any return.
 */
#include "vulkan_compute.h"

#include <cstring>
#include <fstream>
#include <functional>

namespace vulkan_compute {

namespace {

// Everything one run creates, destroyed in reverse order whatever happens.
class Cleanup {
  public:
    // Runs the steps last-added first, so the whole teardown happens on every return path of run,
    // including each early failure, because the Cleanup is a local object there.
    ~Cleanup() {
        for (auto it = steps_.rbegin(); it != steps_.rend(); ++it)
            (*it)();
    }
    void add(std::function<void()> step) { steps_.push_back(std::move(step)); }

  private:
    std::vector<std::function<void()>> steps_;
};

// Turns a VkResult into the file's bool-plus-message convention: on failure `why` reads like
// "vkCreateBuffer failed: " followed by the VkResult as a signed number, and the caller returns
// false.
bool ok(VkResult result, const char* call, std::string& why) {
    if (result == VK_SUCCESS) return true;
    why = std::string(call) + " failed: " + std::to_string(result);
    return false;
}

// Returns the index of the first memory type that the resource allows (bit i of `bits` set) and
// that has every flag in `want`, or -1 when none does. With `want` 0 it is simply the first
// allowed type; for example, bits 0b0110 yields 1.
int memory_type(VkPhysicalDevice physical, uint32_t bits, VkMemoryPropertyFlags want) {
    VkPhysicalDeviceMemoryProperties props;
    vkGetPhysicalDeviceMemoryProperties(physical, &props);
    for (uint32_t i = 0; i < props.memoryTypeCount; ++i)
        if ((bits & (1u << i)) && (props.memoryTypes[i].propertyFlags & want) == want)
            return static_cast<int>(i);
    return -1;
}

} // namespace

// Opening at the end makes tellg the file size. Only whole 32-bit words are kept, so a 1026-byte
// file gives 256 words. The result is an empty vector when the file cannot be opened or the read
// comes up short.
std::vector<uint32_t> read_spirv(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return {};
    const std::streamsize size = file.tellg();
    std::vector<uint32_t> words(static_cast<size_t>(size) / 4);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
    return file ? words : std::vector<uint32_t>{};
}

// Waits for the device to go idle before destroying anything. The null checks cover an init that
// stopped partway; with no device, only the instance can remain to be destroyed.
Runner::~Runner() {
    if (device_) {
        vkDeviceWaitIdle(device_);
        if (sampler_) vkDestroySampler(device_, sampler_, nullptr);
        if (pool_) vkDestroyCommandPool(device_, pool_, nullptr);
        vkDestroyDevice(device_, nullptr);
    }
    if (instance_) vkDestroyInstance(instance_, nullptr);
}

// Each step's failure returns false with `why` set and leaves the handles made so far for the
// destructor. The sampler created at the end is shared by every later run.
bool Runner::init(std::string& why) {
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo instance_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    instance_info.pApplicationInfo = &app;
    if (!ok(vkCreateInstance(&instance_info, nullptr, &instance_), "vkCreateInstance", why)) return false;
    // The usual two-call enumeration; with zero devices the loop below does nothing and the "no
    // Vulkan device" message follows.
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance_, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance_, &count, devices.data());
    for (VkPhysicalDevice candidate : devices) {
        uint32_t families = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, nullptr);
        std::vector<VkQueueFamilyProperties> props(families);
        vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, props.data());
        // Takes the first compute-capable family of the first device that has one. The break
        // leaves only this inner loop, so the outer loop stops through the physical_ check below.
        for (uint32_t i = 0; i < families; ++i)
            if (props[i].queueFlags & VK_QUEUE_COMPUTE_BIT) {
                physical_ = candidate;
                queue_family_ = i;
                break;
            }
        if (physical_) break;
    }
    if (!physical_) {
        why = "no Vulkan device with a compute queue";
        return false;
    }
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue_info.queueFamilyIndex = queue_family_;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    VkPhysicalDeviceFeatures features{};
    features.shaderStorageImageWriteWithoutFormat = VK_TRUE; // RWTexture2D<unorm float> has no format
    VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    device_info.pEnabledFeatures = &features;
    if (!ok(vkCreateDevice(physical_, &device_info, nullptr, &device_), "vkCreateDevice", why)) return false;
    vkGetDeviceQueue(device_, queue_family_, 0, &queue_);
    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool_info.queueFamilyIndex = queue_family_;
    // The reset flag lets single command buffers come and go; run allocates one per call and frees
    // it at the end.
    pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    if (!ok(vkCreateCommandPool(device_, &pool_info, nullptr, &pool_), "vkCreateCommandPool", why))
        return false;
    // Direct3D 11's default sampler state: bilinear, clamped at the edges, level 0.
    VkSamplerCreateInfo sampler_info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sampler_info.magFilter = VK_FILTER_LINEAR;
    sampler_info.minFilter = VK_FILTER_LINEAR;
    sampler_info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sampler_info.addressModeU = sampler_info.addressModeV = sampler_info.addressModeW =
        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler_info.maxLod = 0.0f;
    return ok(vkCreateSampler(device_, &sampler_info, nullptr, &sampler_), "vkCreateSampler", why);
}

// groups_x and groups_y are workgroup counts for vkCmdDispatch, not pixel counts. The pixels
// covered depend on the shader's local size, so the caller must round up.
bool Runner::run(const std::vector<uint32_t>& spirv, std::vector<Image>& images,
                 const std::vector<float>& matrix, uint32_t groups_x, uint32_t groups_y, std::string& why) {
    Cleanup cleanup;
    VkDevice d = device_;
    // Makes a buffer backed by host-visible, coherent memory and maps the whole of it, leaving it
    // mapped for the rest of the run. No flush or invalidate is needed. The destroy and free steps
    // are registered right after each creation, so a later failure still releases them.
    auto make_buffer = [&](VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer& buffer, void*& mapped) {
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = size;
        info.usage = usage;
        if (!ok(vkCreateBuffer(d, &info, nullptr, &buffer), "vkCreateBuffer", why)) return false;
        cleanup.add([=] { vkDestroyBuffer(d, buffer, nullptr); });
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(d, buffer, &req);
        VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        alloc.allocationSize = req.size;
        const int type =
            memory_type(physical_, req.memoryTypeBits,
                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        // The comma expression sets the message and returns false in one statement.
        if (type < 0) return why = "no host-visible memory", false;
        alloc.memoryTypeIndex = static_cast<uint32_t>(type);
        VkDeviceMemory memory;
        if (!ok(vkAllocateMemory(d, &alloc, nullptr, &memory), "vkAllocateMemory", why)) return false;
        cleanup.add([=] { vkFreeMemory(d, memory, nullptr); });
        vkBindBufferMemory(d, buffer, memory, 0);
        return ok(vkMapMemory(d, memory, 0, size, 0, &mapped), "vkMapMemory", why);
    };

    std::vector<VkDescriptorSetLayoutBinding> bindings;
    std::vector<VkImage> vk_images(images.size());
    std::vector<VkImageView> views(images.size());
    std::vector<VkBuffer> staging(images.size());
    std::vector<void*> staging_memory(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        Image& image = images[i];
        // Binding convention: images at 0 and 1 are sampled inputs, and images at 2 and above are
        // storage images that the shader writes and run copies back. Bindings 4 and 5 are taken by
        // the matrix and the sampler below.
        const bool storage = image.binding >= 2;
        VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = image.format;
        info.extent = {image.width, image.height, 1};
        info.mipLevels = 1;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        // Every image can be both a copy destination (upload) and a copy source (readback),
        // whatever its role.
        info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                     (storage ? VK_IMAGE_USAGE_STORAGE_BIT : VK_IMAGE_USAGE_SAMPLED_BIT);
        if (!ok(vkCreateImage(d, &info, nullptr, &vk_images[i]), "vkCreateImage", why)) return false;
        const VkImage created = vk_images[i];
        cleanup.add([=] { vkDestroyImage(d, created, nullptr); });
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(d, created, &req);
        VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        alloc.allocationSize = req.size;
        // Any allowed type will do for device images; the -1 case falls back to type 0.
        const int type = memory_type(physical_, req.memoryTypeBits, 0);
        alloc.memoryTypeIndex = static_cast<uint32_t>(type < 0 ? 0 : type);
        VkDeviceMemory memory;
        if (!ok(vkAllocateMemory(d, &alloc, nullptr, &memory), "vkAllocateMemory", why)) return false;
        cleanup.add([=] { vkFreeMemory(d, memory, nullptr); });
        vkBindImageMemory(d, created, memory, 0);
        VkImageViewCreateInfo view_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        view_info.image = created;
        view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view_info.format = image.format;
        view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (!ok(vkCreateImageView(d, &view_info, nullptr, &views[i]), "vkCreateImageView", why)) return false;
        const VkImageView view = views[i];
        cleanup.add([=] { vkDestroyImageView(d, view, nullptr); });
        // Computed in VkDeviceSize so large sizes cannot wrap in 32 bits; for example, 32 x 32
        // with texel_size 4 is 4096 bytes. Resizing `data` means outputs need no preallocation,
        // while a short input is zero-padded and a long one truncated.
        const VkDeviceSize bytes = VkDeviceSize{image.width} * image.height * image.texel_size;
        image.data.resize(bytes);
        if (!make_buffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                         staging[i], staging_memory[i]))
            return false;
        // Outputs are uploaded as well, so a storage image starts with whatever its `data` held,
        // zeros if it was empty.
        std::memcpy(staging_memory[i], image.data.data(), bytes);
        bindings.push_back({image.binding,
                            storage ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1,
                            VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    }
    // The matrix is optional. When it is empty, matrix_buffer stays VK_NULL_HANDLE and no binding
    // 4 exists, which also decides the descriptor write further down.
    VkBuffer matrix_buffer = VK_NULL_HANDLE;
    if (!matrix.empty()) {
        void* mapped = nullptr;
        if (!make_buffer(matrix.size() * sizeof(float), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, matrix_buffer,
                         mapped))
            return false;
        std::memcpy(mapped, matrix.data(), matrix.size() * sizeof(float));
        bindings.push_back({4, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    }
    // The sampler is an immutable sampler in the layout, so binding 5 is always present and needs
    // no descriptor write.
    bindings.push_back({5, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, &sampler_});

    VkDescriptorSetLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layout_info.bindingCount = static_cast<uint32_t>(bindings.size());
    layout_info.pBindings = bindings.data();
    VkDescriptorSetLayout set_layout;
    if (!ok(vkCreateDescriptorSetLayout(d, &layout_info, nullptr, &set_layout), "vkCreateDescriptorSetLayout",
            why))
        return false;
    cleanup.add([=] { vkDestroyDescriptorSetLayout(d, set_layout, nullptr); });
    VkPipelineLayoutCreateInfo pipeline_layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pipeline_layout_info.setLayoutCount = 1;
    pipeline_layout_info.pSetLayouts = &set_layout;
    VkPipelineLayout pipeline_layout;
    if (!ok(vkCreatePipelineLayout(d, &pipeline_layout_info, nullptr, &pipeline_layout),
            "vkCreatePipelineLayout", why))
        return false;
    cleanup.add([=] { vkDestroyPipelineLayout(d, pipeline_layout, nullptr); });
    VkShaderModuleCreateInfo module_info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    module_info.codeSize = spirv.size() * 4;
    module_info.pCode = spirv.data();
    VkShaderModule module;
    if (!ok(vkCreateShaderModule(d, &module_info, nullptr, &module), "vkCreateShaderModule", why))
        return false;
    cleanup.add([=] { vkDestroyShaderModule(d, module, nullptr); });
    VkComputePipelineCreateInfo pipeline_info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    pipeline_info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    pipeline_info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipeline_info.stage.module = module;
    pipeline_info.stage.pName = "main";
    pipeline_info.layout = pipeline_layout;
    VkPipeline pipeline;
    if (!ok(vkCreateComputePipelines(d, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline),
            "vkCreateComputePipelines", why))
        return false;
    cleanup.add([=] { vkDestroyPipeline(d, pipeline, nullptr); });

    // Sized for one set holding at most two sampled images, two storage images, one uniform buffer
    // and one sampler. This limits run to two images of each kind.
    const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 2},
                                          {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 2},
                                          {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1},
                                          {VK_DESCRIPTOR_TYPE_SAMPLER, 1}};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = 1;
    pool_info.poolSizeCount = 4;
    pool_info.pPoolSizes = sizes;
    VkDescriptorPool descriptor_pool;
    if (!ok(vkCreateDescriptorPool(d, &pool_info, nullptr, &descriptor_pool), "vkCreateDescriptorPool", why))
        return false;
    cleanup.add([=] { vkDestroyDescriptorPool(d, descriptor_pool, nullptr); });
    VkDescriptorSetAllocateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    set_info.descriptorPool = descriptor_pool;
    set_info.descriptorSetCount = 1;
    set_info.pSetLayouts = &set_layout;
    VkDescriptorSet set;
    if (!ok(vkAllocateDescriptorSets(d, &set_info, &set), "vkAllocateDescriptorSets", why)) return false;
    std::vector<VkDescriptorImageInfo> image_infos(images.size());
    std::vector<VkWriteDescriptorSet> writes;
    for (size_t i = 0; i < images.size(); ++i) {
        // GENERAL matches the layout the images are moved to after upload. The image info carries
        // no sampler because sampling goes through the separate sampler at binding 5.
        image_infos[i] = {VK_NULL_HANDLE, views[i], VK_IMAGE_LAYOUT_GENERAL};
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = set;
        write.dstBinding = images[i].binding;
        write.descriptorCount = 1;
        write.descriptorType =
            images[i].binding >= 2 ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        write.pImageInfo = &image_infos[i];
        writes.push_back(write);
    }
    // Declared outside the if so the pointer taken by the write stays valid until
    // vkUpdateDescriptorSets.
    VkDescriptorBufferInfo buffer_info{matrix_buffer, 0, VK_WHOLE_SIZE};
    if (matrix_buffer) {
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = set;
        write.dstBinding = 4;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        write.pBufferInfo = &buffer_info;
        writes.push_back(write);
    }
    vkUpdateDescriptorSets(d, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);

    VkCommandBufferAllocateInfo command_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    command_info.commandPool = pool_;
    command_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    command_info.commandBufferCount = 1;
    VkCommandBuffer commands;
    if (!ok(vkAllocateCommandBuffers(d, &command_info, &commands), "vkAllocateCommandBuffers", why))
        return false;
    const VkCommandPool command_pool = pool_;
    // The pool handle and command buffer are captured by value because the lambda runs when
    // Cleanup is destroyed, after run's locals are gone.
    cleanup.add([=] { vkFreeCommandBuffers(d, command_pool, 1, &commands); });
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(commands, &begin);
    // A deliberately broad barrier: all commands and all memory writes before it, against all
    // reads and writes after it. Each transfer and the dispatch are therefore fully ordered, with
    // no per-stage tuning.
    auto barrier = [&](VkImage image, VkImageLayout from, VkImageLayout to) {
        VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
        b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        b.oldLayout = from;
        b.newLayout = to;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = image;
        b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                             0, 0, nullptr, 0, nullptr, 1, &b);
    };
    for (size_t i = 0; i < images.size(); ++i) {
        const VkBufferImageCopy region{
            0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {images[i].width, images[i].height, 1}};
        // Starting from UNDEFINED discards earlier contents, which is harmless because the copy
        // then writes the whole image.
        barrier(vk_images[i], VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        vkCmdCopyBufferToImage(commands, staging[i], vk_images[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                               &region);
        // Storage-image access needs GENERAL; sampled images use it too, matching the layout given
        // in the descriptors.
        barrier(vk_images[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
    }
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_layout, 0, 1, &set, 0,
                            nullptr);
    vkCmdDispatch(commands, groups_x, groups_y, 1);
    // Only storage images are read back; the input images' `data` is left as it was.
    for (size_t i = 0; i < images.size(); ++i) {
        if (images[i].binding < 2) continue;
        const VkBufferImageCopy region{
            0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {images[i].width, images[i].height, 1}};
        barrier(vk_images[i], VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        vkCmdCopyImageToBuffer(commands, vk_images[i], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging[i], 1,
                               &region);
    }
    vkEndCommandBuffer(commands);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    // No fence is used: vkQueueWaitIdle blocks until the upload, dispatch and readback have all
    // finished. After that the coherent, mapped staging memory holds the results.
    if (!ok(vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE), "vkQueueSubmit", why)) return false;
    if (!ok(vkQueueWaitIdle(queue_), "vkQueueWaitIdle", why)) return false;
    // `data` already has the exact byte size from the resize above, so each copy fills it
    // completely.
    for (size_t i = 0; i < images.size(); ++i)
        if (images[i].binding >= 2)
            std::memcpy(images[i].data.data(), staging_memory[i], images[i].data.size());
    return true;
}

} // namespace vulkan_compute

// gpu_convert INPUT.ppm OUTPUT.yuv --width W --height H --format nv12|p010 [--bt601] [--gamma-correct]
// [--improved]: the project's shaders on the Vulkan software device (run through scripts/gpu-convert.sh).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "gpu_pipeline.h"

namespace {

// Returns 2 so main can return it directly; argument and input problems exit with 2, while device,
// conversion and write failures exit with 1.
int usage(const char* problem) {
    std::fprintf(stderr,
                 "gpu-convert: %s\nusage: gpu-convert.sh INPUT.ppm OUTPUT.yuv --width W --height H "
                 "--format nv12|p010 [--bt601] [--gamma-correct] [--improved]\n",
                 problem);
    return 2;
}

// Binary PPM (P6, maxval 255) into B8G8R8A8 with alpha 255.
bool read_ppm(const char* path, std::vector<uint8_t>& bgra, uint32_t& width, uint32_t& height,
              std::string& why) {
    std::ifstream file(path, std::ios::binary);
    // The comma expression stores the reason in why and then yields false.
    if (!file) return why = "cannot open the input", false;
    std::string magic;
    unsigned maxval = 0;
    // Skips whitespace and any whole lines starting with '#', but only at the points between
    // header fields where it is called.
    auto skip_comments = [&] {
        file >> std::ws;
        while (file.peek() == '#') {
            std::string line;
            std::getline(file, line);
            file >> std::ws;
        }
    };
    file >> magic;
    skip_comments();
    file >> width;
    skip_comments();
    file >> height;
    skip_comments();
    file >> maxval;
    // Consumes exactly one byte; skipping all whitespace here would also eat a pixel whose first
    // byte happens to be whitespace.
    file.get(); // the single whitespace before the pixels
    // One check after all extractions is enough, because a failed read leaves the stream failed
    // and later reads fail too.
    if (!file || magic != "P6" || maxval != 255)
        return why = "the input is not a binary PPM with maxval 255", false;
    // Odd sizes are refused, since the chroma plane is half the picture in each direction.
    if (width == 0 || height == 0 || width % 2 || height % 2)
        return why = "the input size must be even", false;
    // Widened to size_t before multiplying; 1920x1080 needs 6,220,800 bytes.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    if (!file.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size())))
        return why = "the input is shorter than its size says", false;
    bgra.clear();
    // Each RGB triple becomes B,G,R,255, so (10,20,30) turns into 30,20,10,255.
    for (size_t i = 0; i < rgb.size(); i += 3)
        bgra.insert(bgra.end(), {rgb[i + 2], rgb[i + 1], rgb[i], 255});
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage("missing INPUT or OUTPUT");
    ConvertOptions o{};
    bool have_format = false;
    // argv[1] and argv[2] are fixed as the input and output paths; options start at argv[3].
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        // Checked before argv[++i] so a value-taking option at the end never reads past argv.
        if ((arg == "--width" || arg == "--height" || arg == "--format") && i + 1 >= argc)
            return usage(("missing value of " + arg).c_str());
        // Text that is not a number gives 0, which the even-and-above-0 check below refuses.
        if (arg == "--width")
            o.out_width = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--height")
            o.out_height = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--format") {
            const std::string f = argv[++i];
            if (f != "nv12" && f != "p010") return usage("--format is nv12 or p010");
            // A repeated --format overrides the earlier one.
            o.p010 = f == "p010";
            have_format = true;
        } else if (arg == "--bt601")
            o.bt601 = true;
        else if (arg == "--gamma-correct")
            o.gamma_correct = true;
        else if (arg == "--improved")
            o.improved = true;
        else
            return usage(("unknown option " + arg).c_str());
    }
    // Only --format is required; the other flags stay false from the value-initialised options.
    if (!have_format) return usage("missing --format");
    std::vector<uint8_t> bgra;
    uint32_t width = 0, height = 0;
    std::string why;
    if (!read_ppm(argv[1], bgra, width, height, why)) return usage(why.c_str());
    // Checked after reading the input because the output may not exceed the input size, so only
    // downscaling or equal sizes are accepted.
    if (o.out_width == 0 || o.out_height == 0 || o.out_width % 2 || o.out_height % 2)
        return usage("--width and --height must be even and above 0");
    if (o.out_width > width || o.out_height > height)
        return usage("the output cannot be larger than the input");
    vulkan_compute::Runner runner;
    if (!runner.init(why)) return std::fprintf(stderr, "gpu-convert: no Vulkan device: %s\n", why.c_str()), 1;
    std::vector<uint8_t> yuv;
    if (!gpu_convert(runner, VORLITH_SPIRV_DIR, bgra, width, height, o, yuv, why))
        return std::fprintf(stderr, "gpu-convert: %s\n", why.c_str()), 1;
    // A file that fails to open also fails the write, so the single stream check below covers
    // both.
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(yuv.data()), static_cast<std::streamsize>(yuv.size()));
    if (!out) return std::fprintf(stderr, "gpu-convert: cannot write the output\n"), 1;
    return 0;
}

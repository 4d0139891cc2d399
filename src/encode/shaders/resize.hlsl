// One pass of the two-pass reduction: Mitchell-Netravali (b = c = 1/3) along one axis, the kernel
// measured in destination pixels. HORIZONTAL=1 filters along x, 0 along y. GAMMA_CORRECT=1: the source
// view decodes sRGB, so the sums are in linear light and are encoded back before packing.
#ifndef HORIZONTAL
#define HORIZONTAL 1
#endif
#ifndef GAMMA_CORRECT
#define GAMMA_CORRECT 0
#endif

Texture2D<float4> source : register(t0);
// Packed R8G8B8A8 (red in the low byte), alpha 0: the texture is R8G8B8A8_TYPELESS, whose documented
// cast to an R32_UINT UAV the B8G8R8A8 formats do not have.
RWTexture2D<uint> destination : register(u0);

float mitchell_netravali(float t) {
    t = abs(t);
    if (t < 1.0) return (21.0 * t * t * t - 36.0 * t * t + 16.0) / 18.0;
    if (t < 2.0) return (-7.0 * t * t * t + 36.0 * t * t - 60.0 * t + 32.0) / 18.0;
    return 0.0;
}

float3 srgb_encode(float3 c) {
    float3 result;
    [unroll] for (int k = 0; k < 3; k++)
        result[k] = c[k] < 0.0031308 ? 12.92 * c[k] : 1.055 * pow(abs(c[k]), 1.0 / 2.4) - 0.055;
    return result;
}

[numthreads(16, 16, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    uint src_width, src_height, dst_width, dst_height;
    source.GetDimensions(src_width, src_height);
    destination.GetDimensions(dst_width, dst_height);
    if (id.x >= dst_width || id.y >= dst_height) return;
#if HORIZONTAL
    const float scale = (float)dst_width / (float)src_width;
    const float position = (float)id.x + 0.5;
    const int size = (int)src_width;
#else
    const float scale = (float)dst_height / (float)src_height;
    const float position = (float)id.y + 0.5;
    const int size = (int)src_height;
#endif
    const float support = 2.0 / scale;
    const float centre = position / scale;
    // Source pixels first .. end - 1 are those within the kernel's reach (|t| < 2). `end` is one past
    // the last of them and is clamped to the size, not to size - 1, so the last row or column counts.
    const int first = clamp((int)(centre - support + 0.5), 0, size - 1);
    const int end = clamp((int)(centre + support + 0.5), 0, size);
    float3 sum = float3(0.0, 0.0, 0.0);
    float weight_sum = 0.0;
    for (int i = first; i < end; i++) {
        const float weight = mitchell_netravali(position - ((float)i + 0.5) * scale);
#if HORIZONTAL
        const float3 texel = source.Load(int3(i, id.y, 0)).rgb;
#else
        const float3 texel = source.Load(int3(id.x, i, 0)).rgb;
#endif
        sum += weight * texel;
        weight_sum += weight;
    }
    float3 colour = weight_sum != 0.0 ? sum / weight_sum : float3(0.0, 0.0, 0.0);
#if GAMMA_CORRECT
    colour = srgb_encode(colour);
#endif
    colour = saturate(colour);
    const uint3 level = (uint3)(colour * 255.0 + 0.5);
    destination[id.xy] = level.r + 256u * level.g + 65536u * level.b;
}

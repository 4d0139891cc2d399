// Plain conversion to limited-range Y'CbCr 4:2:0, one thread per 2 x 2 block. Chroma is co-sited
// horizontally with the even luma column and centred between the two rows (MPEG-2 siting).
// With CHROMA_ONLY 1 it is the improved conversion's first pass: the same chroma plane, no luma.
#ifndef CHROMA_ONLY
#define CHROMA_ONLY 0
#endif
cbuffer ColorMatrix : register(b0) {
    float4 rows[6]; // 0-2: R'G'B' to Y', Cb, Cr; 3-5: Y'CbCr to R', G', B'
};
Texture2D<float4> source : register(t0);
SamplerState linear_clamp : register(s0); // never bound: the default state is bilinear and clamped
#if !CHROMA_ONLY
RWTexture2D<unorm float> luma : register(u0);
#endif
RWTexture2D<unorm float2> chroma : register(u1);

[numthreads(16, 16, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    uint width, height;
    source.GetDimensions(width, height);
    uint chroma_width, chroma_height;
    chroma.GetDimensions(chroma_width, chroma_height);
    if (id.x >= chroma_width || id.y >= chroma_height) return;

    const float2 uv = float2(2.0 * id.x / (float)width, 2.0 * id.y / (float)height);
    const float3 rgb = 0.5 * (source.SampleLevel(linear_clamp, uv, 0, int2(1, 1)).rgb +
                              source.SampleLevel(linear_clamp, uv, 0, int2(0, 1)).rgb);
    const float cb = dot(rows[1].xyz, rgb);
    const float cr = dot(rows[2].xyz, rgb);
    chroma[id.xy] = float2(cb * 224.0 / 255.0 + 128.0 / 255.0, cr * 224.0 / 255.0 + 128.0 / 255.0);

#if !CHROMA_ONLY
    const uint2 origin = 2 * id.xy;
    [unroll] for (uint k = 0; k < 4; k++) {
        const uint2 p = origin + uint2(k >> 1, k & 1);
        const float y = dot(rows[0].xyz, source.Load(int3(p, 0)).rgb);
        luma[p] = y * 219.0 / 255.0 + 16.0 / 255.0;
    }
#endif
}

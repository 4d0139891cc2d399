// Improved conversion, first pass: the chroma plane, exactly as the plain conversion computes it.
cbuffer ColorMatrix : register(b0) {
    float4 rows[6];
};
Texture2D<float4> source : register(t0);
SamplerState linear_clamp : register(s0); // never bound: the default state is bilinear and clamped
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
}

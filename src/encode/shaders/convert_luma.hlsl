// Improved conversion, second pass, one thread per pixel: the luma for which the pixel a decoder
// rebuilds (this luma plus the chroma it interpolates here) has the source pixel's luminance, with
// gamma approximated as 2.
cbuffer ColorMatrix : register(b0) {
    float4 rows[6];
};
Texture2D<float4> source : register(t0);
Texture2D<float2> chroma_plane : register(t1);
SamplerState linear_clamp : register(s0); // never bound: the default state is bilinear and clamped
RWTexture2D<unorm float> luma : register(u0);

[numthreads(16, 16, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    uint width, height;
    luma.GetDimensions(width, height);
    if (id.x >= width || id.y >= height) return;
    uint chroma_width, chroma_height;
    chroma_plane.GetDimensions(chroma_width, chroma_height);

    const float2 at = float2((float)(id.x / 2) + ((id.x & 1) ? 1.0 : 0.5),
                             (float)(id.y / 2) + ((id.y & 1) ? 0.75 : 0.25));
    const float2 sampled = chroma_plane.SampleLevel(linear_clamp, at / float2(chroma_width, chroma_height), 0);
    const float2 cbcr = (sampled - 128.0 / 255.0) * (255.0 / 224.0);
    const float3 d = float3(dot(rows[3].yz, cbcr), dot(rows[4].yz, cbcr), dot(rows[5].yz, cbcr));

    const float3 w = float3(0.2126, 0.7152, 0.0722);
    const float a = dot(w, d);
    const float3 s = source.Load(int3(id.xy, 0)).rgb;
    const float l = dot(w, s * s);
    // Below zero no luma reaches the luminance; the nearest is -a (then clamped).
    const float y = saturate(sqrt(max(l + a * a - dot(w, d * d), 0.0)) - a);
    luma[id.xy] = y * 219.0 / 255.0 + 16.0 / 255.0;
}

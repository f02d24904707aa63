// The sun's shadowing resolved on the screen, into the mask the directional light's pass reads: each
// drawn pixel's place in the camera's space (from the linear depth and the view's projection) taken
// into the shadow map of the cascade whose slice of the view holds it, by that cascade's camera-to-shadow
// matrix, and compared there with the nearest caster's depth through the comparison sampler, four taps
// averaged (1 lit, 0 shadowed; what lies outside the map or beyond the last cascade is lit).
// The cascades are stacked down one atlas, cascade i in band i; the sample's maps are square, so the
// atlas has as many bands as its height holds its width.
#include "viewport.hlsl"

Texture2D Gbuffer1 : register(t3);
Texture2D z_LinearBuffer : register(t2);
Texture2D tex_shadow0 : register(t1);
SamplerState Point_Sampler : register(s0);
SamplerComparisonState shadow_samplers : register(s1);

cbuffer ShadowResolveData : register(b2) {
    float4x4 CameraToShadow[5];
    float4 SplitDepths[5];
    float4 SplitDistances[5];
    float4 SplitTints[5];
    int4 ActiveViews;
};

// The place is moved off its face along the normal by about two texels of its cascade's map, and its
// depth compared a little nearer the light, so that faces do not shadow themselves.
static const float kNormalOffsetTexels = 2;
static const float kDepthBias = 0.0005;

float4 shadermain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    int2 pixel = int2(position.xy);
    float depth = z_LinearBuffer.Load(int3(pixel - int2(ViewportRow.yx), 0)).r;
    // A set of one view writes no count: its one map covers the view.
    int views = clamp(ActiveViews.x, 1, 5);
    int cascade = 0;
    while (cascade < views - 1 && depth > SplitDistances[cascade].x) ++cascade;
    if (depth > SplitDistances[cascade].x) return 1;
    float2 size;
    tex_shadow0.GetDimensions(size.x, size.y);
    float bands = max(1, floor(size.y / size.x + 0.5));
    float4x4 toShadow = CameraToShadow[cascade];
    // The map's texel in camera units: the matrix takes one unit across the light to 1 / D of the map.
    float texelSpan = 1 / (max(length(toShadow._11_21_31), 1e-6) * size.x);
    float2 ndc = float2(uv.x * 2 - 1, 1 - uv.y * 2);
    float3 normal = normalize(Gbuffer1.Load(int3(pixel, 0)).xyz * 2 - 1);
    float3 offset = mul((float3x3)CameraMatrix, normal) * (kNormalOffsetTexels * texelSpan);
    float4 camera = float4(ndc.x * depth / Projection[0][0] + offset.x, ndc.y * depth / Projection[1][1] + offset.y,
                           depth + offset.z, 1);
    float4 shadow = mul(camera, toShadow);
    float3 at = shadow.xyz / shadow.w;
    float lit = 1;
    float2 texel = 1 / size;
    float2 margin = float2(texel.x, texel.y * bands);
    if (all(at >= float3(margin, 0)) && all(at <= float3(1 - margin, 1))) {
        float2 inAtlas = float2(at.x, (at.y + cascade) / bands);
        // Four filtered comparisons a texel apart, averaged: a softer edge than one texel's steps.
        lit = 0;
        for (int i = 0; i < 4; ++i) {
            float2 tap = float2(float(i & 1) - 0.5, float(i >> 1) - 0.5) * texel;
            lit += 0.25 * tex_shadow0.SampleCmpLevelZero(shadow_samplers, inAtlas + tap, at.z - kDepthBias);
        }
    }
    return lit;
}

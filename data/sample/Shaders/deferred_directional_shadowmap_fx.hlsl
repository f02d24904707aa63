// The sun's shadowing resolved on the screen, into the mask the directional light's pass reads: each
// drawn pixel's place in the camera's space (from the linear depth and the view's projection) taken
// into the light's first shadow map by the camera-to-shadow matrix, and compared there with the nearest
// caster's depth through the comparison sampler, four taps averaged (1 lit, 0 shadowed; what lies
// outside the map is lit).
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

// The place is moved off its face along the normal by about two shadow-map texels (half a metre over the
// sample's map), and its depth compared a little nearer the light, so that faces do not shadow themselves.
static const float kNormalOffset = 0.5;
static const float kDepthBias = 0.0005;

float4 shadermain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    int2 pixel = int2(position.xy);
    float depth = z_LinearBuffer.Load(int3(pixel - int2(ViewportRow.yx), 0)).r;
    float2 ndc = float2(uv.x * 2 - 1, 1 - uv.y * 2);
    float3 normal = normalize(Gbuffer1.Load(int3(pixel, 0)).xyz * 2 - 1);
    float3 offset = mul((float3x3)CameraMatrix, normal) * kNormalOffset;
    float4 camera = float4(ndc.x * depth / Projection[0][0] + offset.x, ndc.y * depth / Projection[1][1] + offset.y,
                           depth + offset.z, 1);
    float4 shadow = mul(camera, CameraToShadow[0]);
    float3 at = shadow.xyz / shadow.w;
    float lit = 1;
    if (all(at >= 0) && all(at <= 1)) {
        // Four filtered comparisons a texel apart, averaged: a softer edge than one texel's steps.
        float2 size;
        tex_shadow0.GetDimensions(size.x, size.y);
        lit = 0;
        for (int i = 0; i < 4; ++i) {
            float2 tap = float2(float(i & 1) - 0.5, float(i >> 1) - 0.5) / size;
            lit += 0.25 * tex_shadow0.SampleCmpLevelZero(shadow_samplers, at.xy + tap, at.z - kDepthBias);
        }
    }
    return lit;
}

// The global (ambient and sun) light of the deferred lighting pass, read from the G-buffer.
#include "viewport.hlsl"

Texture2D Gbuffer0 : register(t0);
Texture2D Gbuffer1 : register(t1);
Texture2D Gbuffer2 : register(t2);
Texture2D Gbuffer3 : register(t3);
Texture2D z_LinearBuffer : register(t4);
SamplerState Point_Sampler : register(s0);

cbuffer LightingResolveData : register(b2) {
    float4 SunDirection;
    float4 SunColour;
    float4 AmbientColour;
};

float4 shadermain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    float4 albedo = Gbuffer0.Sample(Point_Sampler, uv);
    return albedo * AmbientColour;
}

// The global light of the deferred lighting pass, read from the G-buffer: the view's ambient colour over
// the albedo, brighter on faces turned to the sky than on those turned to the ground; black where nothing
// was drawn this frame (the alpha of G-buffer image 3). The view's fog lies over it by distance; the light
// passes added after it fade the same way, so the fog colour is laid down here once.
#include "viewport.hlsl"

Texture2D Gbuffer0 : register(t0);
Texture2D Gbuffer1 : register(t1);
Texture2D Gbuffer2 : register(t2);
Texture2D Gbuffer3 : register(t3);
Texture2D z_LinearBuffer : register(t4);
SamplerState Point_Sampler : register(s0);

float4 shadermain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    float4 albedo = Gbuffer0.Sample(Point_Sampler, uv);
    float3 normal = Gbuffer1.Sample(Point_Sampler, uv).xyz * 2 - 1;
    float sky = 0.5 + 0.5 * normal.y;
    float covered = Gbuffer3.Sample(Point_Sampler, uv).a;
    float seen = FogVisibility(z_LinearBuffer.Load(int3(int2(position.xy) - int2(ViewportRow.yx), 0)).r);
    float3 lit = albedo.rgb * Ambient.rgb * (0.6 + 0.8 * sky);
    return float4(lerp(FogColour.rgb, lit, seen) * covered, 1);
}

// A directional light of the deferred lighting pass, added over the global term: the light's colour over
// the albedo, by how squarely each face meets it; nothing where nothing was drawn this frame (the alpha of
// G-buffer image 3), and where the screen's shadow mask (1 where the light's shadow resolve found no
// caster, or where the light casts none) is dark. The light's block gives its forward direction and its
// colour times its intensity. The view's fog hides it by distance as it hides the global term.
#include "viewport.hlsl"

Texture2D Gbuffer0 : register(t0);
Texture2D Gbuffer1 : register(t1);
Texture2D Gbuffer2 : register(t2);
Texture2D Gbuffer3 : register(t3);
Texture2D z_LinearBuffer : register(t4);
Texture2D ResolvedShadowMap : register(t5);
SamplerState Point_Sampler : register(s0);

cbuffer LightingResolveData : register(b2) {
    float4 SunDirection;
    float4 SunColour;
};

float4 shadermain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    float4 albedo = Gbuffer0.Sample(Point_Sampler, uv);
    float3 normal = normalize(Gbuffer1.Sample(Point_Sampler, uv).xyz * 2 - 1);
    float lit = saturate(dot(normal, -SunDirection.xyz));
    float covered = Gbuffer3.Sample(Point_Sampler, uv).a;
    float shadowed = ResolvedShadowMap.Sample(Point_Sampler, uv).r;
    float seen = FogVisibility(z_LinearBuffer.Load(int3(int2(position.xy) - int2(ViewportRow.yx), 0)).r);
    return float4(albedo.rgb * SunColour.rgb * lit * shadowed * covered * seen, 0);
}

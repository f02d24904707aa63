// A point light of the deferred lighting pass, added over the global term inside the light's volume: the
// drawn scene's place at the pixel is the camera's plus the way to the volume's surface scaled by the
// ratio of the two depths along the view (the scene's from the linear depth image). The light's colour
// over the albedo, by how squarely the face meets it and falling smoothly to nothing at the light's
// reach; nothing where nothing was drawn this frame (the alpha of G-buffer image 3), and hidden by the
// view's fog by distance as the global term is.
#include "viewport.hlsl"

Texture2D Gbuffer0 : register(t0);
Texture2D Gbuffer1 : register(t1);
Texture2D Gbuffer3 : register(t3);
Texture2D z_LinearBuffer : register(t4);

cbuffer PointLightData : register(b3) {
    float4 LightPositionRange;
    float4 LightColourInverseRange;
};

struct PS_IN {
    float4 position : SV_Position;
    float3 toSurface : TEXCOORD0;
    float depth : TEXCOORD1;
};

float4 shadermain(PS_IN input) : SV_Target {
    int3 pixel = int3(input.position.xy, 0);
    float covered = Gbuffer3.Load(pixel).a;
    float viewDepth = z_LinearBuffer.Load(int3(pixel.xy - int2(ViewportRow.yx), 0)).r;
    float3 world = CameraPosition.xyz + input.toSurface * (viewDepth / input.depth);
    float3 toLight = LightPositionRange.xyz - world;
    float distance = length(toLight);
    float reach = saturate(1 - distance * LightColourInverseRange.w);
    float3 normal = normalize(Gbuffer1.Load(pixel).xyz * 2 - 1);
    float lit = saturate(dot(normal, toLight / max(distance, 0.0001)));
    float3 albedo = Gbuffer0.Load(pixel).rgb;
    return float4(albedo * LightColourInverseRange.rgb * lit * reach * reach * covered * FogVisibility(viewDepth), 0);
}

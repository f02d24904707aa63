// Opaque objects into the G-buffer: albedo (the material's diffuse colour times its diffuse map, a white
// image when it names none) in image 0, the world normal packed into 0..1 in image 1, coverage in the
// alpha of image 3 (cleared to 0 every frame: images 0 and 1 keep last frame's values where nothing
// draws); images 2 and 4 hold no material terms yet.
#include "material.hlsl"
Texture2D DiffuseMap : register(t0);
SamplerState Diffuse_Sampler : register(s0);

struct PS_IN {
    float4 position : SV_Position;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

struct PS_OUT {
    float4 albedo : SV_Target0;
    float4 normal : SV_Target1;
    float4 material : SV_Target2;
    float4 extra : SV_Target3;
    float4 velocity : SV_Target4;
};

PS_OUT shadermain(PS_IN input) {
    PS_OUT o;
    o.albedo = float4(DiffuseColour.rgb * DiffuseMap.Sample(Diffuse_Sampler, input.uv).rgb, 1);
    o.normal = float4(normalize(input.normal) * 0.5 + 0.5, 1);
    o.material = 0;
    o.extra = float4(0, 0, 0, 1);
    o.velocity = 0;
    return o;
}

// A textured strip into the G-buffer: the material's diffuse colour times its map times the vertex
// colour as albedo, blended by the product's alpha over what is there (the pass blends every image
// alike, so the normal written is straight up, as for marks on the ground).
#include "material.hlsl"
Texture2D DiffuseMap : register(t0);
SamplerState Diffuse_Sampler : register(s0);

struct PS_IN {
    float4 position : SV_Position;
    float4 colour : COLOR0;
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
    float4 c = float4(DiffuseColour.rgb, 1) * DiffuseMap.Sample(Diffuse_Sampler, input.uv) * input.colour;
    o.albedo = c;
    o.normal = float4(0.5, 1, 0.5, c.a);
    o.material = float4(0, 0, 0, c.a);
    o.extra = float4(0, 0, 0, c.a);
    o.velocity = float4(0, 0, 0, c.a);
    return o;
}

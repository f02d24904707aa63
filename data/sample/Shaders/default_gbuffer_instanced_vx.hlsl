// Opaque objects of an instanced run into the G-buffer: as the single draw, but each instance's world
// rows come from the instance stream (the renderer's 128-byte instance records) instead of the object
// block.
#include "viewport.hlsl"

struct VS_IN {
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
    float4 world0 : WORLD_MATRIX0;
    float4 world1 : WORLD_MATRIX1;
    float4 world2 : WORLD_MATRIX2;
};

struct VS_OUT {
    float4 position : SV_Position;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

VS_OUT shadermain(VS_IN input) {
    VS_OUT o;
    float4 p = float4(input.position, 1);
    float3 world = float3(dot(input.world0, p), dot(input.world1, p), dot(input.world2, p));
    o.position = mul(ViewProjection, float4(world, 1));
    o.normal = float3(dot(input.world0.xyz, input.normal), dot(input.world1.xyz, input.normal),
                      dot(input.world2.xyz, input.normal));
    o.uv = input.uv;
    return o;
}

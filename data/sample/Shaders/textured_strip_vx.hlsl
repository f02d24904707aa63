// Textured strips already in world space (blood marks, cross-sections): each vertex with its colour and
// one texture coordinate, through the view.
#include "viewport.hlsl"

struct VS_IN {
    float3 position : POSITION;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

struct VS_OUT {
    float4 position : SV_Position;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

VS_OUT shadermain(VS_IN input) {
    VS_OUT o;
    o.position = mul(ViewProjection, float4(input.position, 1));
    o.colour = input.colour;
    o.uv = input.uv;
    return o;
}

// Opaque objects into the G-buffer: the position through the object's world rows and the view, the
// normal into world space for the lighting passes, the first texture coordinates as they are.
#include "viewport.hlsl"
#include "instance.hlsl"

struct VS_IN {
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

struct VS_OUT {
    float4 position : SV_Position;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

VS_OUT shadermain(VS_IN input) {
    VS_OUT o;
    o.position = mul(ViewProjection, float4(ToWorld(input.position), 1));
    o.normal = NormalToWorld(input.normal);
    o.uv = input.uv;
    return o;
}

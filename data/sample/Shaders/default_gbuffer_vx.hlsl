// Opaque objects into the G-buffer: the position through the object's world rows and the view, the
// normal into world space for the lighting passes.
#include "viewport.hlsl"
#include "instance.hlsl"

struct VS_IN {
    float3 position : POSITION;
    float3 normal : NORMAL;
};

struct VS_OUT {
    float4 position : SV_Position;
    float3 normal : NORMAL;
};

VS_OUT shadermain(VS_IN input) {
    VS_OUT o;
    o.position = mul(ViewProjection, float4(ToWorld(input.position), 1));
    o.normal = NormalToWorld(input.normal);
    return o;
}

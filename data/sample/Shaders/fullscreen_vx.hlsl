// A triangle over the whole target, made from the vertex number alone: it reads no vertex buffer.
#include "viewport.hlsl"

struct VS_OUT {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

VS_OUT shadermain(uint id : SV_VertexID) {
    VS_OUT o;
    o.uv = float2((id << 1) & 2, id & 2);
    o.position = float4(o.uv * float2(2, -2) + float2(-1, 1), 0, 1);
    return o;
}

// World-space line vertices of position and colour, placed by the bound view's view-projection.
#include "viewport2d.hlsl"

struct VS_OUT {
    float4 position : SV_Position;
    float4 c : COLOR;
};

VS_OUT shadermain(float3 position : POSITION, float4 c : COLOR) { VS_OUT o; return o; }

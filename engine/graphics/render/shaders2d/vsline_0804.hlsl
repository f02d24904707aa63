// World-space debug lines: position and colour, placed by the view's view-projection matrix.
#include "viewport2d.hlsl"

struct VS_OUT {
    float4 position : SV_Position;
    float4 c : COLOR;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
};

VS_OUT shadermain(float3 position : POSITION, float4 c : COLOR) { VS_OUT o; return o; }

// 2D vertices of position and two texture pairs without a colour (drawn white), in pixels of the target, placed in
// the view's viewport.
#include "viewport2d.hlsl"

struct VS_OUT {
    float4 position : SV_Position;
    float4 c : COLOR;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
};

VS_OUT shadermain(float3 position : POSITION, float4 uv : TEXCOORD0) { VS_OUT o; return o; }

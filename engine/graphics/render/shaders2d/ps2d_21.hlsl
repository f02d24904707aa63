// Linear depth from the depth buffer.
#include "viewport2d.hlsl"
Texture2D z_Buffer : register(t0);

float4 shadermain(float4 c : COLOR, float2 uv0 : TEXCOORD0) : SV_Target { return 0; }

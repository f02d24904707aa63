// The ratio of the texture coordinates.

float4 shadermain(float2 uv0 : TEXCOORD0) : SV_Target { return 0; }

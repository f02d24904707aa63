// The sum of two textures.
Texture2D t0 : register(t0);
Texture2D t1 : register(t1);
SamplerState s0 : register(s0);
SamplerState s1 : register(s1);

float4 shadermain(float4 c : COLOR, float2 uv0 : TEXCOORD0) : SV_Target { return 0; }

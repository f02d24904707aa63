// Tone mapping with an optional blue shift.
float4 vals;
float4 g_bEnableBlueShift;
Texture2D t0 : register(t0);
Texture2D t1 : register(t1);
Texture2D t2 : register(t2);
SamplerState s0 : register(s0);
SamplerState s1 : register(s1);
SamplerState s2 : register(s2);

float4 shadermain(float4 c : COLOR, float2 uv0 : TEXCOORD0) : SV_Target { return 0; }

// The exponential of the mean of 16 taps.
float4 g_avSampleOffsets[16];
Texture2D t0 : register(t0);
SamplerState s0 : register(s0);

float4 shadermain(float4 c : COLOR, float2 uv0 : TEXCOORD0) : SV_Target { return 0; }

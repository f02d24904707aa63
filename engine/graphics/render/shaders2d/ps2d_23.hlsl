// A chrome ramp over a texture.
Texture2D ColorTexture : register(t0);
Texture2D ChromeTexture : register(t1);
SamplerState ColorSampler : register(s0);
SamplerState ChromeSampler : register(s1);

float4 shadermain(float2 uv0 : TEXCOORD0, float4 c : COLOR) : SV_Target { return 0; }

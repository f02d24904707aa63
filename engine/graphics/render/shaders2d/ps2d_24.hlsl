// Saturation, contrast and brightness of a texture.
Texture2D ColorTexture : register(t0);
SamplerState ColorSampler : register(s0);

float4 shadermain(float2 uv0 : TEXCOORD0, float4 c : COLOR) : SV_Target { return 0; }

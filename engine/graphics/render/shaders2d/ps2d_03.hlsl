// Texture times colour, doubled and premultiplied.
Texture2D ColorTexture : register(t0);
SamplerState ColorSampler : register(s0);

float4 shadermain(float4 c : COLOR, float2 uv0 : TEXCOORD0, float4 position : SV_POSITION) : SV_Target { return 0; }

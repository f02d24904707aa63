// A depth texture shown as grey.
Texture2D DepthTexture : register(t0);
SamplerState DepthSampler : register(s0);

float4 shadermain(float4 c : COLOR, float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1, float4 position : SV_Position) : SV_Target { return 0; }

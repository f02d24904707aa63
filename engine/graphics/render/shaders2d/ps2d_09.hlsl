// Texture times colour through a mask.
cbuffer PS2DItem : register(b2) {
    float4 PreMultiplyAlpha;
    float4 ClearColour;
};
Texture2D ColorTexture : register(t0);
Texture2D MaskTexture : register(t1);
SamplerState ColorSampler : register(s0);
SamplerState MaskSampler : register(s1);

float4 shadermain(float4 c : COLOR, float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1) : SV_Target { return 0; }

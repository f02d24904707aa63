// Saturation and brightness of a texture.
cbuffer PS2DItem : register(b2) {
    float4 PreMultiplyAlpha;
    float4 ClearColour;
};
Texture2D ColorTexture : register(t0);
SamplerState ColorSampler : register(s0);

float4 shadermain(float4 c : COLOR, float2 uv0 : TEXCOORD0) : SV_Target { return 0; }

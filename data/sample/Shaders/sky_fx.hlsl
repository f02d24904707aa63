// The sky's colour: its side's texture times the material's diffuse colour, unlit.
cbuffer MaterialData : register(b4) {
    float4 DiffuseColour;
    float4 SpecularColour;
    float4 EmissiveColour;
    float4 Multiplier;
};
Texture2D DiffuseMap : register(t0);
SamplerState Diffuse_Sampler : register(s0);

float4 shadermain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    return float4(DiffuseColour.rgb * DiffuseMap.Sample(Diffuse_Sampler, uv).rgb, 1);
}

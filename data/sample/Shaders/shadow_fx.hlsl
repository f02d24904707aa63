// Shadow casters write depth only; alpha-tested ones read their diffuse map.
Texture2D DiffuseMap : register(t0);
SamplerState Diffuse_Sampler : register(s0);

float4 shadermain(float4 position : SV_Position) : SV_Target { return 0; }

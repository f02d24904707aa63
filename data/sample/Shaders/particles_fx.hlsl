// Particles over the lit scene: the vertex colour times the behaviour's image (a white image when it names
// none), its alpha for the pass's blend.
Texture2D DiffuseMap : register(t0);
SamplerState Diffuse_Sampler : register(s0);

struct PS_IN {
    float4 position : SV_Position;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
};

float4 shadermain(PS_IN input) : SV_Target0 {
    return input.colour * DiffuseMap.Sample(Diffuse_Sampler, input.uv);
}

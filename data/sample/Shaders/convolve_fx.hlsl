// One filtered texel of a cube-map level: the face of the level above, sampled where the screen pass is.
TextureCube Envmap : register(t0);
SamplerState Envmap_Sampler : register(s0);

cbuffer ConvolutionParam : register(b2) {
    float4 LevelFace;
};

float4 shadermain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return 0; }

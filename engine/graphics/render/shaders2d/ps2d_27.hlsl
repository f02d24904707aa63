// A video frame with an alpha plane.
Texture2D Ytex : register(t0);
Texture2D CrTex : register(t1);
Texture2D CbTex : register(t2);
Texture2D ATex : register(t3);
SamplerState YSampler : register(s0);
SamplerState CrSampler : register(s1);
SamplerState CbSampler : register(s2);
SamplerState ASampler : register(s3);

float4 shadermain(float4 c : COLOR, float2 uv0 : TEXCOORD0, float4 position : SV_POSITION) : SV_Target { return 0; }

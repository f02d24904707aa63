// The sky box around the camera: its faces turned by the object's world rows but not moved, so that it
// stays centred on the camera wherever that goes, and pushed to the far plane (depth 1), where only what
// nothing else covers shows it.
#include "viewport.hlsl"
#include "instance.hlsl"

struct VS_IN {
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct VS_OUT {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

VS_OUT shadermain(VS_IN input) {
    VS_OUT o;
    float3 around = NormalToWorld(input.position);
    o.position = mul(ViewProjection, float4(CameraPosition.xyz + around, 1));
    o.position.z = o.position.w;
    o.uv = input.uv;
    return o;
}

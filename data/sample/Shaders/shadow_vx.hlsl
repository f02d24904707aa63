// Shadow casters: the position into the light's view.
#include "viewport.hlsl"

cbuffer InstanceData : register(b3) {
    float4x4 World;
};

float4 shadermain(float3 position : POSITION) : SV_Position {
    return mul(float4(position, 1), mul(World, ViewProjection));
}

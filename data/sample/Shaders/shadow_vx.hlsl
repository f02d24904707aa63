// Shadow casters: the position through the object's world rows into the light's view.
#include "viewport.hlsl"
#include "instance.hlsl"

float4 shadermain(float3 position : POSITION) : SV_Position {
    return mul(ViewProjection, float4(ToWorld(position), 1));
}

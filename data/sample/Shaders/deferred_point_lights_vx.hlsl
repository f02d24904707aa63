// A point light's volume: the unit sphere placed at the light and grown to its reach. The pixel stage gets
// the way from the camera to the volume's surface and that surface's depth along the view, from which it
// finds where on the way the drawn scene lies at each pixel.
#include "viewport.hlsl"

cbuffer PointLightData : register(b3) {
    float4 LightPositionRange;       // the light's place, its reach
    float4 LightColourInverseRange;  // its colour times its intensity, 1 / its reach
};

struct VS_OUT {
    float4 position : SV_Position;
    float3 toSurface : TEXCOORD0;
    float depth : TEXCOORD1;
};

VS_OUT shadermain(float3 position : POSITION) {
    VS_OUT o;
    float3 world = LightPositionRange.xyz + position * LightPositionRange.w;
    o.position = mul(ViewProjection, float4(world, 1));
    o.toSurface = world - CameraPosition.xyz;
    o.depth = o.position.w;
    return o;
}

// A projected decal's box (the unit box placed by the object's world rows) through the view. The pixel
// stage finds the drawn scene at each pixel from the way from the camera to the box's surface and that
// surface's depth along the view, as the deferred point lights do, and takes it back into the box with
// the inverse of the world rows, handed on unchanged across the face: the columns of the 3 x 3 part's
// inverse (the cross products of its rows over its determinant) and the box's origin.
#include "viewport.hlsl"
#include "instance.hlsl"

struct VS_IN {
    float3 position : POSITION;
};

struct VS_OUT {
    float4 position : SV_Position;
    float3 toSurface : TEXCOORD0;
    float depth : TEXCOORD1;
    nointerpolation float3 boxX : TEXCOORD2;
    nointerpolation float3 boxY : TEXCOORD3;
    nointerpolation float3 boxZ : TEXCOORD4;
    nointerpolation float3 boxOrigin : TEXCOORD5;
};

VS_OUT shadermain(VS_IN input) {
    VS_OUT o;
    float3 world = ToWorld(input.position);
    o.position = mul(ViewProjection, float4(world, 1));
    o.toSurface = world - CameraPosition.xyz;
    o.depth = o.position.w;
    float3 r0 = WorldRows[0].xyz;
    float3 r1 = WorldRows[1].xyz;
    float3 r2 = WorldRows[2].xyz;
    float3 c0 = cross(r1, r2);
    float inverseDeterminant = 1 / dot(r0, c0);
    o.boxX = c0 * inverseDeterminant;
    o.boxY = cross(r2, r0) * inverseDeterminant;
    o.boxZ = cross(r0, r1) * inverseDeterminant;
    o.boxOrigin = float3(WorldRows[0].w, WorldRows[1].w, WorldRows[2].w);
    return o;
}

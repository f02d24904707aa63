// A projected decal's shade over the G-buffer's albedo: the drawn scene at the pixel (from the linear
// depth image) taken into the decal's box; outside the box nothing changes. Inside, the decal's image
// (its alpha, over the box's first and third axes) times its strength (the material's fourth factor)
// times a fade across the box's height: full near the plane three quarters up the box, where the decal
// was laid, falling to nothing away from it (the first two factors, f.x - f.y * share, the share the
// distance from the plane is of the box's reach on that side), so that it ends well inside the box and
// what stands on the ground (the car's wheels) is shaded only where it meets it. The shade darkens the
// albedo by the material's colour; the pass multiplies every image by what is written, so the other
// images get 1 and keep what the opaques wrote.
#include "viewport.hlsl"
#include "material.hlsl"

Texture2D DiffuseMap : register(t0);
SamplerState Diffuse_Sampler : register(s0);
Texture2D z_LinearBuffer : register(t1);

struct PS_IN {
    float4 position : SV_Position;
    float3 toSurface : TEXCOORD0;
    float depth : TEXCOORD1;
    nointerpolation float3 boxX : TEXCOORD2;
    nointerpolation float3 boxY : TEXCOORD3;
    nointerpolation float3 boxZ : TEXCOORD4;
    nointerpolation float3 boxOrigin : TEXCOORD5;
};

struct PS_OUT {
    float4 albedo : SV_Target0;
    float4 normal : SV_Target1;
    float4 material : SV_Target2;
    float4 extra : SV_Target3;
    float4 velocity : SV_Target4;
};

PS_OUT shadermain(PS_IN input) {
    float viewDepth = z_LinearBuffer.Load(int3(int2(input.position.xy) - int2(ViewportRow.yx), 0)).r;
    float3 w = CameraPosition.xyz + input.toSurface * (viewDepth / input.depth) - input.boxOrigin;
    float3 box = input.boxX * w.x + input.boxY * w.y + input.boxZ * w.z;
    if (any(box < 0) || any(box > 1)) discard;
    // The decal was laid three quarters up the box.
    float share = box.y > 0.75 ? (box.y - 0.75) / 0.25 : (0.75 - box.y) / 0.75;
    float fade = saturate(Factors.x - Factors.y * share);
    float shade = DiffuseMap.Sample(Diffuse_Sampler, box.xz).a * Factors.w * fade;
    PS_OUT o;
    o.albedo = float4(1 - DiffuseColour.rgb * shade, 1);
    o.normal = 1;
    o.material = 1;
    o.extra = 1;
    o.velocity = 1;
    return o;
}

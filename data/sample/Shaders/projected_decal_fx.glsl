// A projected decal's shade over the G-buffer's albedo: the drawn scene at the pixel (from the linear
// depth image) taken into the decal's box; outside the box nothing changes. Inside, the decal's image
// (its alpha, over the box's first and third axes) times its strength (the material's fourth factor)
// times a fade across the box's height: full near the plane three quarters up the box, where the decal
// was laid, falling to nothing away from it (the first two factors, f.x - f.y * share, the share the
// distance from the plane is of the box's reach on that side), so that it ends well inside the box and
// what stands on the ground (the car's wheels) is shaded only where it meets it. The shade darkens the
// albedo by the material's colour; the pass multiplies every image by what is written, so the other
// images get 1 and keep what the opaques wrote.
#include "viewport.glsl"
#include "material.glsl"
uniform sampler2D DiffuseMap;
uniform sampler2D z_LinearBuffer;
layout(location = 0) in vec3 toSurface;
layout(location = 1) in float depth;
layout(location = 2) flat in vec3 boxX;
layout(location = 3) flat in vec3 boxY;
layout(location = 4) flat in vec3 boxZ;
layout(location = 5) flat in vec3 boxOrigin;
layout(location = 0) out vec4 albedo;
layout(location = 1) out vec4 packedNormal;
layout(location = 2) out vec4 material;
layout(location = 3) out vec4 extra;
layout(location = 4) out vec4 velocity;
const float kLaidAt = 0.75;
void main() {
    float viewDepth = texelFetch(z_LinearBuffer, ivec2(gl_FragCoord.xy) - ivec2(ViewportRow.yx), 0).r;
    vec3 w = CameraPosition.xyz + toSurface * (viewDepth / depth) - boxOrigin;
    vec3 box = boxX * w.x + boxY * w.y + boxZ * w.z;
    if (any(lessThan(box, vec3(0.0))) || any(greaterThan(box, vec3(1.0)))) discard;
    float share = box.y > kLaidAt ? (box.y - kLaidAt) / (1.0 - kLaidAt) : (kLaidAt - box.y) / kLaidAt;
    float fade = clamp(Factors.x - Factors.y * share, 0.0, 1.0);
    float shade = texture(DiffuseMap, box.xz).a * Factors.w * fade;
    albedo = vec4(vec3(1.0) - DiffuseColour.rgb * shade, 1.0);
    packedNormal = vec4(1.0);
    material = vec4(1.0);
    extra = vec4(1.0);
    velocity = vec4(1.0);
}

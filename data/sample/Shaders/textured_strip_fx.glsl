// A textured strip into the G-buffer: the material's diffuse colour times its map times the vertex
// colour as albedo, blended by the product's alpha over what is there (the pass blends every image
// alike, so the normal written is straight up, as for marks on the ground).
#include "material.glsl"
uniform sampler2D DiffuseMap;
layout(location = 0) in vec4 colour;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec4 albedo;
layout(location = 1) out vec4 packedNormal;
layout(location = 2) out vec4 material;
layout(location = 3) out vec4 extra;
layout(location = 4) out vec4 velocity;
void main() {
    vec4 c = vec4(DiffuseColour.rgb, 1.0) * texture(DiffuseMap, uv) * colour;
    albedo = c;
    packedNormal = vec4(0.5, 1.0, 0.5, c.a);
    material = vec4(0.0, 0.0, 0.0, c.a);
    extra = vec4(0.0, 0.0, 0.0, c.a);
    velocity = vec4(0.0, 0.0, 0.0, c.a);
}

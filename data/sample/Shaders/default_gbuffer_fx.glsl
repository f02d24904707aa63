// Opaque objects into the G-buffer: albedo (the material's diffuse colour times its diffuse map, a white
// image when it names none) in image 0, the world normal packed into 0..1 in image 1, coverage in the
// alpha of image 3 (cleared to 0 every frame: images 0 and 1 keep last frame's values where nothing
// draws); images 2 and 4 hold no material terms yet.
#include "material.glsl"
uniform sampler2D DiffuseMap;
layout(location = 0) in vec3 normal;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec4 albedo;
layout(location = 1) out vec4 packedNormal;
layout(location = 2) out vec4 material;
layout(location = 3) out vec4 extra;
layout(location = 4) out vec4 velocity;
void main() {
    albedo = vec4(DiffuseColour.rgb * texture(DiffuseMap, uv).rgb, 1.0);
    packedNormal = vec4(normalize(normal) * 0.5 + 0.5, 1.0);
    material = vec4(0.0);
    extra = vec4(0.0, 0.0, 0.0, 1.0);
    velocity = vec4(0.0);
}

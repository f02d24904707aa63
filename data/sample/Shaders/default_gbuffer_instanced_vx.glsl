// Opaque objects of an instanced run into the G-buffer: as the single draw, but each instance's world
// rows come from the instance stream (the renderer's 128-byte instance records) instead of the object
// block.
#include "viewport.glsl"
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normalIn;
layout(location = 2) in vec2 uvIn;
layout(location = 3) in vec4 world0;
layout(location = 4) in vec4 world1;
layout(location = 5) in vec4 world2;
layout(location = 0) out vec3 normal;
layout(location = 1) out vec2 uv;
void main() {
    vec4 p = vec4(position, 1.0);
    vec3 world = vec3(dot(world0, p), dot(world1, p), dot(world2, p));
    gl_Position = ViewProjection * vec4(world, 1.0);
    normal = vec3(dot(world0.xyz, normalIn), dot(world1.xyz, normalIn), dot(world2.xyz, normalIn));
    uv = uvIn;
}

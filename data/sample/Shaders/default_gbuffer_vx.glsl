// Opaque objects into the G-buffer: the position through the object's world rows and the view, the
// normal into world space for the lighting passes, the first texture coordinates as they are.
#include "viewport.glsl"
#include "instance.glsl"
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normalIn;
layout(location = 2) in vec2 uvIn;
layout(location = 0) out vec3 normal;
layout(location = 1) out vec2 uv;
void main() {
    vec4 p = vec4(position, 1.0);
    vec3 world = vec3(dot(WorldRows[0], p), dot(WorldRows[1], p), dot(WorldRows[2], p));
    gl_Position = ViewProjection * vec4(world, 1.0);
    normal = vec3(dot(WorldRows[0].xyz, normalIn), dot(WorldRows[1].xyz, normalIn), dot(WorldRows[2].xyz, normalIn));
    uv = uvIn;
}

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
    gl_Position = ViewProjection * vec4(ToWorld(position), 1.0);
    normal = NormalToWorld(normalIn);
    uv = uvIn;
}

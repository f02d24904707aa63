// The sky box around the camera: its faces turned by the object's world rows but not moved, so that it
// stays centred on the camera wherever that goes, and pushed to the far plane (depth 1), where only what
// nothing else covers shows it.
#include "viewport.glsl"
#include "instance.glsl"
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uvIn;
layout(location = 0) out vec2 uv;
void main() {
    vec3 around = NormalToWorld(position);
    gl_Position = ViewProjection * vec4(CameraPosition.xyz + around, 1.0);
    gl_Position.z = gl_Position.w;
    uv = uvIn;
}

// The sky box around the camera: its faces turned by the object's world rows but not moved, so that it
// stays centred on the camera wherever that goes, and pushed to the far plane (depth 1), where only what
// nothing else covers shows it.
layout(std140) uniform ViewportValues {
    vec4 Ambient;
    mat4 Projection;
    mat4 InverseProjection;
    mat4 ViewProjection;
    mat4 InverseViewProjection;
    mat4 CameraMatrix;
    vec4 ViewRows[3];
    vec4 CameraPosition;
};
layout(std140) uniform InstanceData {
    vec4 WorldRows[3];
    vec4 ObjectColour;
};
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uvIn;
layout(location = 0) out vec2 uv;
void main() {
    vec3 around = vec3(dot(WorldRows[0].xyz, position), dot(WorldRows[1].xyz, position), dot(WorldRows[2].xyz, position));
    gl_Position = ViewProjection * vec4(CameraPosition.xyz + around, 1.0);
    gl_Position.z = gl_Position.w;
    uv = uvIn;
}

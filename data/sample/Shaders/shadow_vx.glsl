// Shadow casters: the position into the light's view (the matrices as the constant blocks lay them out).
layout(std140) uniform ViewportValues {
    mat4 ViewProjection;
    mat4 InverseViewProjection;
    vec4 ViewportSize;
    vec4 CameraPosition;
};
layout(std140) uniform InstanceData { mat4 World; };
layout(location = 0) in vec3 position;
void main() { gl_Position = vec4(position, 1.0) * (World * ViewProjection); }

// Screen-space passes over a textured quad: position and one texture coordinate.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uvIn;
layout(location = 0) out vec2 uv;
void main() {
    gl_Position = vec4(position, 1.0);
    uv = uvIn;
}

// The ratio of the texture coordinates.
layout(location = 1) in vec2 uv0;
layout(location = 0) out vec4 colour;
void main() {
    colour = vec4(uv0.x / uv0.y);
}

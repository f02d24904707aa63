// The sum of two textures.
uniform sampler2D t0;
uniform sampler2D t1;
layout(location = 0) in vec4 C;
layout(location = 1) in vec2 uv0;
layout(location = 0) out vec4 colour;
void main() {
    colour = vec4(texture(t0, uv0).rgb + texture(t1, uv0).rgb, 1.0);
}

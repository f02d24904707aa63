// Gamma.
uniform sampler2D ColorTexture;
layout(location = 0) in vec4 C;
layout(location = 1) in vec2 uv0;
layout(location = 0) out vec4 colour;
void main() {
    vec4 c = texture(ColorTexture, uv0);
    colour = vec4(exp2(0.454 * log2(abs(c.rgb))), c.a);
}

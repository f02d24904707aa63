// The exponential of the mean of 16 taps.
layout(std140) uniform Globals {
    vec4 g_avSampleOffsets[16];
};
uniform sampler2D t0;
layout(location = 0) in vec4 C;
layout(location = 1) in vec2 uv0;
layout(location = 0) out vec4 colour;
void main() {
    float s = 0.0;
    for (int i = 0;
    i < 16;
    ++i) s += texture(t0, uv0 + g_avSampleOffsets[i].xy).r;
    colour = vec4(vec3(exp2(0.0901684389 * s)), 1.0);
}

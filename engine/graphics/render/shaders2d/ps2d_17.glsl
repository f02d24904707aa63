// A weighted blur of 13 taps.
layout(std140) uniform Globals {
    vec4 g_avSampleOffsets[16];
    vec4 g_avSampleWeights[16];
};
uniform sampler2D t0;
layout(location = 0) in vec4 C;
layout(location = 1) in vec2 uv0;
layout(location = 0) out vec4 colour;
void main() {
    vec4 s = vec4(0.0);
    for (int i = 0;
    i < 13;
    ++i) s += g_avSampleWeights[i] * texture(t0, uv0 + g_avSampleOffsets[i].xy);
    colour = s;
}

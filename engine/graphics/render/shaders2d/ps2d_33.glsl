// Luminance adaptation.
layout(std140) uniform Globals {
    vec4 vals;
};
uniform sampler2D t0;
uniform sampler2D t1;
layout(location = 0) in vec4 C;
layout(location = 1) in vec2 uv0;
layout(location = 0) out vec4 colour;
void main() {
    float p = texture(t0, vec2(0.5)).r;
    float q = texture(t1, vec2(0.5)).r;
    float f = 1.0 - exp2(-0.0291463174 * vals.x * vals.w);
    colour = vec4(vec3(min(max(mix(p, q, f), vals.y), vals.z)), 1.0);
}

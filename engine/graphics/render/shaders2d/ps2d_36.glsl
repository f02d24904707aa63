// Tone mapping with an optional blue shift.
layout(std140) uniform Globals {
    vec4 vals;
    vec4 g_bEnableBlueShift;
};
uniform sampler2D t0;
uniform sampler2D t1;
uniform sampler2D t2;
layout(location = 0) in vec4 C;
layout(location = 1) in vec2 uv0;
layout(location = 0) out vec4 colour;
float lumL(vec4 c) { return dot(c.rgb, vec3(0.2125, 0.7154, 0.0721)); }
void main() {
    vec4 c = texture(t0, uv0);
    float L = texture(t1, vec2(0.5)).r;
    float l = lumL(c);
    vec3 rgb = c.rgb;
    if (g_bEnableBlueShift.x > 0.0) rgb = mix(c.rgb, l * vec3(1.05, 0.97, 1.27), clamp(1.0 - (L + vals.y) / vals.z, 0.0, 1.0));
    float s = l * vals.x / (L + 0.001);
    float k = s * (1.0 + s / vals.w) / (1.0 + s) / l;
    colour = vec4(k * rgb, c.a) + texture(t2, uv0);
}

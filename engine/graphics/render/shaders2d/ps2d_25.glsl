// A colour ramp looked up by luminance.
uniform sampler2D ColorTexture;
uniform sampler2D ToneMapTexture;
layout(location = 1) in vec2 uv0;
layout(location = 0) in vec4 C;
layout(location = 0) out vec4 colour;
float lum3(vec4 c) { return dot(c.rgb, vec3(0.3, 0.5, 0.2)); }
void main() {
    vec4 t = texture(ColorTexture, uv0);
    colour = vec4(texture(ToneMapTexture, vec2(lum3(t), 0.5)).rgb, t.a * C.a);
}

// Saturation, contrast and brightness of a texture.
uniform sampler2D ColorTexture;
layout(location = 1) in vec2 uv0;
layout(location = 0) in vec4 C;
layout(location = 0) out vec4 colour;
float lum3(vec4 c) { return dot(c.rgb, vec3(0.3, 0.5, 0.2)); }
void main() {
    vec4 t = texture(ColorTexture, uv0);
    vec3 s = mix(vec3(lum3(t)), t.rgb, C.r) - 0.5;
    colour = vec4((s * max(4.0 * C.b, 0.0) + 0.5) * 4.0 * C.g, t.a * C.a);
}

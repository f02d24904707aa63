// Saturation and brightness of a texture through a mask.
uniform sampler2D ColorTexture;
uniform sampler2D MaskTexture;
layout(location = 1) in vec2 uv0;
layout(location = 2) in vec2 uv1;
layout(location = 0) in vec4 C;
layout(location = 0) out vec4 colour;
float lum3(vec4 c) { return dot(c.rgb, vec3(0.3, 0.5, 0.2)); }
void main() {
    vec4 t = texture(ColorTexture, uv0);
    vec3 rgb = mix(vec3(lum3(t)), t.rgb, C.r) * C.g;
    colour = vec4(rgb, t.a * C.a * texture(MaskTexture, uv1).a);
}

// Saturation and brightness of a texture.
layout(std140) uniform PS2DItem {
    vec4 PreMultiplyAlpha;
    vec4 ClearColour;
};
uniform sampler2D ColorTexture;
layout(location = 0) in vec4 C;
layout(location = 1) in vec2 uv0;
layout(location = 0) out vec4 colour;
float lum3(vec4 c) { return dot(c.rgb, vec3(0.3, 0.5, 0.2)); }
void main() {
    vec4 t = texture(ColorTexture, uv0);
    vec3 rgb = mix(vec3(lum3(t)), t.rgb, C.r) * C.g;
    float a = t.a * C.a;
    if (PreMultiplyAlpha.x != 0.0) rgb *= a;
    colour = vec4(rgb, a);
}

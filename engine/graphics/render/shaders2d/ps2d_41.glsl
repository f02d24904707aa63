// A blend of a texture and a second one, with saturation and brightness.
layout(std140) uniform PS2DItem {
    vec4 PreMultiplyAlpha;
    vec4 ClearColour;
};
uniform sampler2D ColorTexture;
uniform sampler2D MaskTexture;
layout(location = 0) in vec4 C;
layout(location = 1) in vec2 uv0;
layout(location = 2) in vec2 uv1;
layout(location = 0) out vec4 colour;
float lum3(vec4 c) { return dot(c.rgb, vec3(0.3, 0.5, 0.2)); }
void main() {
    vec4 u = mix(texture(ColorTexture, uv0), texture(MaskTexture, uv1), 1.0 - C.b);
    vec3 rgb = mix(vec3(lum3(u)), u.rgb, C.r) + (1.0 - C.g);
    float a = u.a * C.a;
    if (PreMultiplyAlpha.x != 0.0) rgb *= a;
    colour = vec4(rgb, a);
}

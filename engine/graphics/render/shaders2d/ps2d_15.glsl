// The colour with the texture's alpha (single-channel glyph textures).
layout(std140) uniform PS2DItem {
    vec4 PreMultiplyAlpha;
    vec4 ClearColour;
};
uniform sampler2D ColorTexture;
layout(location = 0) in vec4 C;
layout(location = 1) in vec2 uv0;
layout(location = 0) out vec4 colour;
void main() {
    float a = texture(ColorTexture, uv0).a * C.a;
    vec3 rgb = C.rgb;
    if (PreMultiplyAlpha.x != 0.0 && PreMultiplyAlpha.y == 0.0) rgb *= a;
    colour = vec4(rgb, a);
}

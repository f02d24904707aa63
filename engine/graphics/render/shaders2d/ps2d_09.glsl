// Texture times colour through a mask.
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
void main() {
    float m = texture(MaskTexture, uv1).a;
    vec4 t = texture(ColorTexture, uv0) * C;
    if (PreMultiplyAlpha.x != 0.0) colour = m * vec4(PreMultiplyAlpha.y == 0.0 ? t.rgb * t.a : t.rgb, t.a);
    else colour = vec4(t.rgb, m * t.a);
}

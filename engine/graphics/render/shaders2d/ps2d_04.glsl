// Texture times colour, premultiplied on request unless the texture already is.
layout(std140) uniform PS2DItem {
    vec4 PreMultiplyAlpha;
    vec4 ClearColour;
};
uniform sampler2D ColorTexture;
layout(location = 0) in vec4 C;
layout(location = 1) in vec2 uv0;
layout(location = 0) out vec4 colour;
void main() {
    vec4 t = texture(ColorTexture, uv0) * C;
    if (PreMultiplyAlpha.x != 0.0 && PreMultiplyAlpha.y == 0.0) t.rgb *= t.a;
    colour = t;
}

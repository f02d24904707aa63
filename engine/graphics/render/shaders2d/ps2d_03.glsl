// Texture times colour, doubled and premultiplied.
uniform sampler2D ColorTexture;
layout(location = 0) in vec4 C;
layout(location = 1) in vec2 uv0;
layout(location = 0) out vec4 colour;
void main() {
    vec4 t = texture(ColorTexture, uv0) * C;
    colour = vec4(2.0 * t.a * t.rgb, t.a);
}

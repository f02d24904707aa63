// A chrome ramp over a texture.
uniform sampler2D ColorTexture;
uniform sampler2D ChromeTexture;
layout(location = 1) in vec2 uv0;
layout(location = 0) in vec4 C;
layout(location = 0) out vec4 colour;
void main() {
    vec4 t = texture(ColorTexture, uv0);
    colour = vec4(mix(t.rgb, texture(ChromeTexture, vec2(C.r, uv0.y)).rgb, texture(ChromeTexture, uv0).a), t.a);
}

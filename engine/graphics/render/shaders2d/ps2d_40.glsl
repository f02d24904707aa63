// The red channel as grey.
uniform sampler2D ColorTexture;
layout(location = 0) in vec4 C;
layout(location = 1) in vec2 uv0;
layout(location = 0) out vec4 colour;
void main() {
    float r = texture(ColorTexture, uv0).r;
    colour = vec4(r, r, r, 1.0);
}

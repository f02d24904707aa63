// A depth texture shown as grey.
uniform sampler2D DepthTexture;
layout(location = 0) in vec4 C;
layout(location = 1) in vec2 uv0;
layout(location = 2) in vec2 uv1;
layout(location = 0) out vec4 colour;
void main() {
    colour = vec4(texture(DepthTexture, uv0).r);
}

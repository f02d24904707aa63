// A texture cut by a mask threshold.
uniform sampler2D ColorTexture;
uniform sampler2D MaskTexture;
layout(location = 1) in vec2 uv0;
layout(location = 2) in vec2 uv1;
layout(location = 0) in vec4 C;
layout(location = 0) out vec4 colour;
void main() {
    colour = vec4(texture(ColorTexture, uv0).rgb, C.a * ceil(texture(MaskTexture, uv1).a - C.r));
}

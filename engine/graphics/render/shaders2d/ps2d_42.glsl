// A texture wiped by a mask threshold.
uniform sampler2D ColorTexture;
uniform sampler2D MaskTexture;
layout(location = 0) in vec4 C;
layout(location = 1) in vec2 uv0;
layout(location = 2) in vec2 uv1;
layout(location = 0) out vec4 colour;
void main() {
    float m = texture(MaskTexture, uv1).r;
    vec4 t = texture(ColorTexture, uv0);
    colour = vec4(m >= C.a ? vec3(0.0) : t.rgb, 0.8 * m >= C.a ? 0.0 : t.a);
}

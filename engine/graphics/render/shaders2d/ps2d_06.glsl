// The colour, premultiplied on request.
layout(std140) uniform PS2DItem {
    vec4 PreMultiplyAlpha;
    vec4 ClearColour;
};
layout(location = 0) in vec4 C;
layout(location = 0) out vec4 colour;
void main() {
    vec4 t = C;
    if (PreMultiplyAlpha.x != 0.0) t.rgb *= t.a;
    colour = t;
}

// The clear colour.
layout(std140) uniform PS2DItem {
    vec4 PreMultiplyAlpha;
    vec4 ClearColour;
};
layout(location = 0) out vec4 colour;
void main() {
    colour = ClearColour;
}

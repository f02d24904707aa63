// Twice the vertex colour.
layout(location = 0) in vec4 C;
layout(location = 0) out vec4 colour;
void main() {
    colour = vec4(2.0 * C.rgb, C.a);
}

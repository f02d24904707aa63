// Debug lines: the vertex colour as it stands.
layout(location = 0) in vec4 C;
layout(location = 0) out vec4 colour;
void main() {
    colour = C;
}

// Particles over the lit scene: the vertex colour, its alpha for the pass's blend.
layout(location = 0) in vec4 colour;
layout(location = 0) out vec4 result;
void main() {
    result = colour;
}

// Nothing: zero in every channel.
layout(location = 0) out vec4 colour;
void main() {
    colour = vec4(0.0);
}

// Clears the blue and alpha channels of the target it is drawn into.
layout(location = 0) out vec4 colour;
void main() { colour = vec4(0.0); }

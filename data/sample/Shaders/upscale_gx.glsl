// Expands each particle point of the low-resolution buffer into a quad.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
void main() {
    gl_Position = gl_in[0].gl_Position;
    EmitVertex();
    EndPrimitive();
}

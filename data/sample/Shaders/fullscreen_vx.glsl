// A triangle over the whole target, made from the vertex number alone: it reads no vertex buffer.
layout(location = 0) out vec2 uv;
void main() {
    uint id = uint(gl_VertexID);
    uv = vec2(float((id << 1) & 2u), float(id & 2u));
    gl_Position = vec4(uv * vec2(2.0, -2.0) + vec2(-1.0, 1.0), 0.0, 1.0);
}

// Particles over the lit scene: the vertex colour times the behaviour's image (a white image when it names
// none), its alpha for the pass's blend.
uniform sampler2D DiffuseMap;
layout(location = 0) in vec4 colour;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec4 result;
void main() {
    result = colour * texture(DiffuseMap, uv);
}

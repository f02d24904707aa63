// Textured strips already in world space (blood marks, cross-sections): each vertex with its colour and
// one texture coordinate, through the view.
#include "viewport.glsl"
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 colourIn;
layout(location = 2) in vec2 uvIn;
layout(location = 0) out vec4 colour;
layout(location = 1) out vec2 uv;
void main() {
    gl_Position = ViewProjection * vec4(position, 1.0);
    colour = colourIn;
    uv = uvIn;
}

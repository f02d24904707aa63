// World-space line vertices of position and colour, placed by the bound view's view-projection.
#include "viewport2d.glsl"
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 colourIn;
layout(location = 0) out vec4 C;
void main() {
    // The matrix is stored row by row: read by columns, it multiplies a column position.
    gl_Position = ViewProjectionMatrix * vec4(position, 1.0);
    C = colourIn;
}

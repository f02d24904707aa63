// World-space debug lines: position and colour, placed by the view's view-projection matrix.
#include "viewport2d.glsl"
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 colourIn;
layout(location = 0) out vec4 C;
layout(location = 1) out vec2 uv0;
layout(location = 2) out vec2 uv1;
void main() {
    // The matrices are stored row by row: read by columns, the matrix multiplies a column position.
    gl_Position = ViewProjectionMatrix * vec4(position, 1.0);
    C = colourIn;
    uv0 = vec2(0.0);
    uv1 = vec2(0.0);
}

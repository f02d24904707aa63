// 2D vertices of position and two texture pairs without a colour (drawn white), in pixels of the target,
// placed in the view's viewport.
#include "viewport2d.glsl"
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 uvIn;
layout(location = 0) out vec4 C;
layout(location = 1) out vec2 uv0;
layout(location = 2) out vec2 uv1;
void main() {
    // ViewportDimentions holds y, x, width, height; HomoSpace 2 / width, 2 / height.
    vec2 p = (position.xy - ViewportDimentions.yx) * HomoSpace.xy;
    gl_Position = vec4(p.x - 1.0, 1.0 - p.y, 0.0, 1.0);
    C = vec4(1.0);
    uv0 = uvIn.xy;
    uv1 = uvIn.zw;
}

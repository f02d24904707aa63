// Shadow casters: the position through the object's world rows into the light's view (the blocks as the
// renderer lays them out: the view's matrices row by row, the object's world as three rows).
#include "viewport.glsl"
#include "instance.glsl"
layout(location = 0) in vec3 position;
void main() {
    gl_Position = ViewProjection * vec4(ToWorld(position), 1.0);
}

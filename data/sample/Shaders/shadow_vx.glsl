// Shadow casters: the position through the object's world rows into the light's view (the blocks as the
// renderer lays them out: the view's matrices row by row, the object's world as three rows).
#include "viewport.glsl"
#include "instance.glsl"
layout(location = 0) in vec3 position;
void main() {
    vec4 p = vec4(position, 1.0);
    gl_Position = ViewProjection * vec4(dot(WorldRows[0], p), dot(WorldRows[1], p), dot(WorldRows[2], p), 1.0);
}

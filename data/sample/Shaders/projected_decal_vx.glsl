// A projected decal's box (the unit box placed by the object's world rows) through the view. The pixel
// stage finds the drawn scene at each pixel from the way from the camera to the box's surface and that
// surface's depth along the view, as the deferred point lights do, and takes it back into the box with
// the inverse of the world rows, handed on unchanged across the face: the columns of the 3 x 3 part's
// inverse (the cross products of its rows over its determinant) and the box's origin.
#include "viewport.glsl"
#include "instance.glsl"
layout(location = 0) in vec3 position;
layout(location = 0) out vec3 toSurface;
layout(location = 1) out float depth;
layout(location = 2) flat out vec3 boxX;
layout(location = 3) flat out vec3 boxY;
layout(location = 4) flat out vec3 boxZ;
layout(location = 5) flat out vec3 boxOrigin;
void main() {
    vec3 world = ToWorld(position);
    gl_Position = ViewProjection * vec4(world, 1.0);
    toSurface = world - CameraPosition.xyz;
    depth = gl_Position.w;
    vec3 r0 = WorldRows[0].xyz;
    vec3 r1 = WorldRows[1].xyz;
    vec3 r2 = WorldRows[2].xyz;
    vec3 c0 = cross(r1, r2);
    float inverseDeterminant = 1.0 / dot(r0, c0);
    boxX = c0 * inverseDeterminant;
    boxY = cross(r2, r0) * inverseDeterminant;
    boxZ = cross(r0, r1) * inverseDeterminant;
    boxOrigin = vec3(WorldRows[0].w, WorldRows[1].w, WorldRows[2].w);
}

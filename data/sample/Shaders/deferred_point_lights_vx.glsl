// A point light's volume: the unit sphere placed at the light and grown to its reach. The pixel stage gets
// the way from the camera to the volume's surface and that surface's depth along the view, from which it
// finds where on the way the drawn scene lies at each pixel.
#include "viewport.glsl"
layout(std140) uniform PointLightData {
    vec4 LightPositionRange;
    vec4 LightColourInverseRange;
};
layout(location = 0) in vec3 position;
layout(location = 0) out vec3 toSurface;
layout(location = 1) out float depth;
void main() {
    vec3 world = LightPositionRange.xyz + position * LightPositionRange.w;
    gl_Position = ViewProjection * vec4(world, 1.0);
    toSurface = world - CameraPosition.xyz;
    depth = gl_Position.w;
}

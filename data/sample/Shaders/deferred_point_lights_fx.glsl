// A point light of the deferred lighting pass, added over the global term inside the light's volume: the
// drawn scene's place at the pixel is the camera's plus the way to the volume's surface scaled by the
// ratio of the two depths along the view (the scene's from the linear depth image). The light's colour
// over the albedo, by how squarely the face meets it and falling smoothly to nothing at the light's
// reach; nothing where nothing was drawn this frame (the alpha of G-buffer image 3), and hidden by the
// view's fog by distance as the global term is.
#include "viewport.glsl"
layout(std140) uniform PointLightData {
    vec4 LightPositionRange;
    vec4 LightColourInverseRange;
};
uniform sampler2D Gbuffer0;
uniform sampler2D Gbuffer1;
uniform sampler2D Gbuffer3;
uniform sampler2D z_LinearBuffer;
layout(location = 0) in vec3 toSurface;
layout(location = 1) in float depth;
layout(location = 0) out vec4 colour;
void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    float covered = texelFetch(Gbuffer3, pixel, 0).a;
    float viewDepth = texelFetch(z_LinearBuffer, pixel - ivec2(ViewportRow.yx), 0).r;
    vec3 world = CameraPosition.xyz + toSurface * (viewDepth / depth);
    vec3 toLight = LightPositionRange.xyz - world;
    float distance = length(toLight);
    float reach = clamp(1.0 - distance * LightColourInverseRange.w, 0.0, 1.0);
    vec3 normal = normalize(texelFetch(Gbuffer1, pixel, 0).xyz * 2.0 - 1.0);
    float lit = clamp(dot(normal, toLight / max(distance, 0.0001)), 0.0, 1.0);
    vec3 albedo = texelFetch(Gbuffer0, pixel, 0).rgb;
    colour = vec4(albedo * LightColourInverseRange.rgb * lit * reach * reach * covered * FogVisibility(viewDepth), 0.0);
}

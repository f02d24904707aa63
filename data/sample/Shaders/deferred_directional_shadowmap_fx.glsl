// The sun's shadowing resolved on the screen, into the mask the directional light's pass reads: each
// drawn pixel's place in the camera's space (from the linear depth and the view's projection) taken
// into the light's first shadow map by the camera-to-shadow matrix, and compared there with the nearest
// caster's depth through the comparison sampler, four taps averaged (1 lit, 0 shadowed; what lies
// outside the map is lit).
// The resolve block's matrices are stored transposed, so a row position multiplies them from the left.
#include "viewport.glsl"
layout(std140) uniform ShadowResolveData {
    mat4 CameraToShadow[5];
    vec4 SplitDepths[5];
    vec4 SplitDistances[5];
    vec4 SplitTints[5];
    ivec4 ActiveViews;
};
uniform sampler2D Gbuffer1;
uniform sampler2D z_LinearBuffer;
uniform sampler2DShadow tex_shadow0;
// The place is moved off its face along the normal by about two shadow-map texels (half a metre over the
// sample's map), and its depth compared a little nearer the light, so that faces do not shadow themselves.
const float kNormalOffset = 0.5;
const float kDepthBias = 0.0005;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    float depth = texelFetch(z_LinearBuffer, pixel - ivec2(ViewportRow.yx), 0).r;
    vec2 ndc = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    vec3 normal = normalize(texelFetch(Gbuffer1, pixel, 0).xyz * 2.0 - 1.0);
    vec3 offset = mat3(CameraMatrix) * normal * kNormalOffset;
    vec4 camera = vec4(ndc.x * depth / Projection[0][0] + offset.x, ndc.y * depth / Projection[1][1] + offset.y,
                       depth + offset.z, 1.0);
    vec4 shadow = camera * CameraToShadow[0];
    vec3 at = shadow.xyz / shadow.w;
    float lit = 1.0;
    if (all(greaterThanEqual(at, vec3(0.0))) && all(lessThanEqual(at, vec3(1.0)))) {
        // Four filtered comparisons a texel apart, averaged: a softer edge than one texel's steps.
        vec2 texel = 1.0 / vec2(textureSize(tex_shadow0, 0));
        lit = 0.0;
        for (int i = 0; i < 4; ++i) {
            vec2 tap = vec2(float(i & 1) - 0.5, float(i >> 1) - 0.5) * texel;
            lit += 0.25 * texture(tex_shadow0, vec3(at.xy + tap, at.z - kDepthBias));
        }
    }
    colour = vec4(lit);
}

// The sun's shadowing resolved on the screen, into the mask the directional light's pass reads: each
// drawn pixel's place in the camera's space (from the linear depth and the view's projection) taken
// into the shadow map of the cascade whose slice of the view holds it, by that cascade's camera-to-shadow
// matrix, and compared there with the nearest caster's depth through the comparison sampler, four taps
// averaged (1 lit, 0 shadowed; what lies outside the map or beyond the last cascade is lit).
// The cascades are stacked down one atlas, cascade i in band i; the sample's maps are square, so the
// atlas has as many bands as its height holds its width.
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
// The place is moved off its face along the normal by about two texels of its cascade's map, and its
// depth compared a little nearer the light, so that faces do not shadow themselves.
const float kNormalOffsetTexels = 2.0;
const float kDepthBias = 0.0005;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    float depth = texelFetch(z_LinearBuffer, pixel - ivec2(ViewportRow.yx), 0).r;
    // A set of one view writes no count: its one map covers the view.
    int views = clamp(ActiveViews.x, 1, 5);
    int cascade = 0;
    while (cascade < views - 1 && depth > SplitDistances[cascade].x) ++cascade;
    if (depth > SplitDistances[cascade].x) {
        colour = vec4(1.0);
        return;
    }
    vec2 size = vec2(textureSize(tex_shadow0, 0));
    float bands = max(1.0, floor(size.y / size.x + 0.5));
    mat4 toShadow = CameraToShadow[cascade];
    // The map's texel in camera units: the matrix takes one unit across the light to 1 / D of the map.
    float texelSpan = 1.0 / (max(length(toShadow[0].xyz), 1e-6) * size.x);
    vec2 ndc = vec2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    vec3 normal = normalize(texelFetch(Gbuffer1, pixel, 0).xyz * 2.0 - 1.0);
    vec3 offset = mat3(CameraMatrix) * normal * (kNormalOffsetTexels * texelSpan);
    vec4 camera = vec4(ndc.x * depth / Projection[0][0] + offset.x, ndc.y * depth / Projection[1][1] + offset.y,
                       depth + offset.z, 1.0);
    vec4 shadow = camera * toShadow;
    vec3 at = shadow.xyz / shadow.w;
    float lit = 1.0;
    vec2 texel = 1.0 / size;
    vec2 margin = vec2(texel.x, texel.y * bands);
    if (all(greaterThanEqual(at, vec3(margin, 0.0))) && all(lessThanEqual(at, vec3(1.0 - margin, 1.0)))) {
        vec2 inAtlas = vec2(at.x, (at.y + float(cascade)) / bands);
        // Four filtered comparisons a texel apart, averaged: a softer edge than one texel's steps.
        lit = 0.0;
        for (int i = 0; i < 4; ++i) {
            vec2 tap = vec2(float(i & 1) - 0.5, float(i >> 1) - 0.5) * texel;
            lit += 0.25 * texture(tex_shadow0, vec3(inAtlas + tap, at.z - kDepthBias));
        }
    }
    colour = vec4(lit);
}

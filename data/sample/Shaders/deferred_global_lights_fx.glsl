// The global light of the deferred lighting pass, read from the G-buffer: the view's ambient colour over
// the albedo, brighter on faces turned to the sky than on those turned to the ground; black where nothing
// was drawn this frame (the alpha of G-buffer image 3). The view's fog lies over it by distance; the light
// passes added after it fade the same way, so the fog colour is laid down here once.
#include "viewport.glsl"
uniform sampler2D Gbuffer0;
uniform sampler2D Gbuffer1;
uniform sampler2D Gbuffer3;
uniform sampler2D z_LinearBuffer;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() {
    vec4 albedo = texture(Gbuffer0, uv);
    vec3 normal = texture(Gbuffer1, uv).xyz * 2.0 - 1.0;
    float sky = 0.5 + 0.5 * normal.y;
    float covered = texture(Gbuffer3, uv).a;
    float seen = FogVisibility(texelFetch(z_LinearBuffer, ivec2(gl_FragCoord.xy) - ivec2(ViewportRow.yx), 0).r);
    vec3 lit = albedo.rgb * Ambient.rgb * (0.6 + 0.8 * sky);
    colour = vec4(mix(FogColour.rgb, lit, seen) * covered, 1.0);
}

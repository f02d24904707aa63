// A directional light of the deferred lighting pass, added over the global term: the light's colour over
// the albedo, by how squarely each face meets it; nothing where nothing was drawn this frame (the alpha of
// G-buffer image 3), and where the screen's shadow mask (1 where the light's shadow resolve found no
// caster, or where the light casts none) is dark. The light's block gives its forward direction and its
// colour times its intensity. The view's fog hides it by distance as it hides the global term.
#include "viewport.glsl"
layout(std140) uniform LightingResolveData { vec4 SunDirection; vec4 SunColour; };
uniform sampler2D Gbuffer0;
uniform sampler2D Gbuffer1;
uniform sampler2D Gbuffer3;
uniform sampler2D z_LinearBuffer;
uniform sampler2D ResolvedShadowMap;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() {
    vec4 albedo = texture(Gbuffer0, uv);
    vec3 normal = normalize(texture(Gbuffer1, uv).xyz * 2.0 - 1.0);
    float lit = clamp(dot(normal, -SunDirection.xyz), 0.0, 1.0);
    float covered = texture(Gbuffer3, uv).a;
    float shadowed = texture(ResolvedShadowMap, uv).r;
    float seen = FogVisibility(texelFetch(z_LinearBuffer, ivec2(gl_FragCoord.xy) - ivec2(ViewportRow.yx), 0).r);
    colour = vec4(albedo.rgb * SunColour.rgb * lit * shadowed * covered * seen, 0.0);
}

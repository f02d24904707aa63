// Linear depth from the depth buffer.
#include "viewport2d.glsl"
uniform sampler2D z_Buffer;
layout(location = 0) in vec4 C;
layout(location = 1) in vec2 uv0;
layout(location = 0) out vec4 colour;
void main() {
    float z = texelFetch(z_Buffer, ivec2(uv0 * ViewportInfo[0].xy), 0).r;
    colour = vec4(1.0 / (z * ViewportInfo[2].z + ViewportInfo[1].z));
}

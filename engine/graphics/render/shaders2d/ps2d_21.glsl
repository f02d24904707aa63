// Linear depth from the depth buffer.
layout(std140) uniform ViewportValues {
    vec4 ConstantAmbient;
    mat4 ProjectionMatrix;
    mat4 InvProjectionMatrix;
    mat4 ViewProjectionMatrix;
    mat4 InvViewProjectionMatrix;
    mat4 CameraMatrix;
    vec4 ViewMatrix[3];
    vec4 EyePosition;
    vec4 ViewportDimentions;
    vec4 RenderTargetDimentions;
    vec4 FogColour;
    vec4 FogValues;
    vec4 TimeInfo;
    vec4 ViewportInfo[3];
    vec4 HomoSpace;
    mat4 PrevViewProjectionMatrix;
};
uniform sampler2D z_Buffer;
layout(location = 0) in vec4 C;
layout(location = 1) in vec2 uv0;
layout(location = 0) out vec4 colour;
void main() {
    float z = texelFetch(z_Buffer, ivec2(uv0 * ViewportInfo[0].xy), 0).r;
    colour = vec4(1.0 / (z * ViewportInfo[2].z + ViewportInfo[1].z));
}

// The per-view constants (608 bytes, constant buffer 1) as the 2D programs' bodies read them.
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

// The per-view constants (608 bytes, constant buffer 1) as the 2D programs read them.
cbuffer ViewportValues : register(b1) {
    float4 ConstantAmbient;
    float4x4 ProjectionMatrix;
    float4x4 InvProjectionMatrix;
    float4x4 ViewProjectionMatrix;
    float4x4 InvViewProjectionMatrix;
    float4x4 CameraMatrix;
    float4 ViewMatrix[3];
    float4 EyePosition;
    float4 ViewportDimentions;
    float4 RenderTargetDimentions;
    float4 FogColour;
    float4 FogValues;
    float4 TimeInfo;
    float4 ViewportInfo[3];
    float4 HomoSpace;
    float4x4 PrevViewProjectionMatrix;
};

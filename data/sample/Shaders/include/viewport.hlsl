// The per-view constants every pass reads.
cbuffer ViewportValues : register(b1) {
    float4x4 ViewProjection;
    float4x4 InverseViewProjection;
    float4 ViewportSize;
    float4 CameraPosition;
};

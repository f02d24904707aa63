// The per-view constants every pass reads, laid out as the renderer writes the block (608 bytes). The
// matrices are stored row by row, so a shader that reads them by columns (as both shader languages do by
// default) multiplies ViewProjection by a column position.
cbuffer ViewportValues : register(b1) {
    float4 Ambient;
    float4x4 Projection;
    float4x4 InverseProjection;
    float4x4 ViewProjection;
    float4x4 InverseViewProjection;
    float4x4 CameraMatrix;
    float4 ViewRows[3];
    float4 CameraPosition;
    float4 ViewportRow;
    float4 ViewSize;
    float4 FogColour;
    float4 FogRange;
    float4 Time;
    float2 ViewportSize;
    float2 NearFar;
    float2 ViewportReciprocal;
    float2 NearFarReciprocal;
    float2 ViewportOrigin;
    float2 DepthSpan;
    float2 ViewportDouble;
    float2 ViewConstants;
    float4x4 PreviousCameraViewProjection;
};

// How much of a surface at this distance along the view shows through the view's fog: 1 up to the fog's
// start, falling to 0 at its end (FogRange: 1 / (end - start), end). A view without fog has its range
// far beyond anything drawn.
float FogVisibility(float viewDepth) { return saturate((FogRange.y - viewDepth) * FogRange.x); }

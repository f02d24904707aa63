// The per-view constants every pass reads (608 bytes), member for member as viewport.hlsl lays them out.
// The matrices are stored row by row, so a body that reads them by columns (GLSL's default) multiplies
// ViewProjection by a column position.
layout(std140) uniform ViewportValues {
    vec4 Ambient;
    mat4 Projection;
    mat4 InverseProjection;
    mat4 ViewProjection;
    mat4 InverseViewProjection;
    mat4 CameraMatrix;
    vec4 ViewRows[3];
    vec4 CameraPosition;
    vec4 ViewportRow;
    vec4 ViewSize;
    vec4 FogColour;
    vec4 FogRange;
    vec4 Time;
    vec2 ViewportSize;
    vec2 NearFar;
    vec2 ViewportReciprocal;
    vec2 NearFarReciprocal;
    vec2 ViewportOrigin;
    vec2 DepthSpan;
    vec2 ViewportDouble;
    vec2 ViewConstants;
    mat4 PreviousCameraViewProjection;
};

// How much of a surface at this distance along the view shows through the view's fog: 1 up to the fog's
// start, falling to 0 at its end (FogRange: 1 / (end - start), end). A view without fog has its range
// far beyond anything drawn.
float FogVisibility(float viewDepth) { return clamp((FogRange.y - viewDepth) * FogRange.x, 0.0, 1.0); }

// The drawn object's own block (128 bytes): its world matrix as three rows that each give one world
// coordinate of a column position, its colour, its ids, last frame's rows.
cbuffer InstanceData : register(b2) {
    float4 WorldRows[3];
    float4 ObjectColour;
    uint4 ObjectIds;
    float4 PreviousWorldRows[3];
};

float3 ToWorld(float3 p) {
    float4 q = float4(p, 1);
    return float3(dot(WorldRows[0], q), dot(WorldRows[1], q), dot(WorldRows[2], q));
}

float3 NormalToWorld(float3 n) {
    return float3(dot(WorldRows[0].xyz, n), dot(WorldRows[1].xyz, n), dot(WorldRows[2].xyz, n));
}

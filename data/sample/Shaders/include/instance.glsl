// The drawn object's own block (128 bytes), as instance.hlsl lays it out: its world matrix as three rows
// that each give one world coordinate of a column position, its colour, its ids, last frame's rows.
layout(std140) uniform InstanceData {
    vec4 WorldRows[3];
    vec4 ObjectColour;
    uvec4 ObjectIds;
    vec4 PreviousWorldRows[3];
};

vec3 ToWorld(vec3 p) {
    vec4 q = vec4(p, 1.0);
    return vec3(dot(WorldRows[0], q), dot(WorldRows[1], q), dot(WorldRows[2], q));
}

vec3 NormalToWorld(vec3 n) {
    return vec3(dot(WorldRows[0].xyz, n), dot(WorldRows[1].xyz, n), dot(WorldRows[2].xyz, n));
}

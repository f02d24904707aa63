// The drawn object's own block (128 bytes), as instance.hlsl lays it out: its world matrix as three rows
// that each give one world coordinate of a column position, its colour, its ids, last frame's rows.
layout(std140) uniform InstanceData {
    vec4 WorldRows[3];
    vec4 ObjectColour;
    uvec4 ObjectIds;
    vec4 PreviousWorldRows[3];
};

struct Vertex
{
    float3 pos : POSITION;
    Missing normal : NORMAL;
};

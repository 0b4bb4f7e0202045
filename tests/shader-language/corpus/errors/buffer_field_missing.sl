cbuffer Frame : register(b0) {
    float4 time;
    42;
};

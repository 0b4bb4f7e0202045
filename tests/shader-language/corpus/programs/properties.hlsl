#line 3 "properties.sl"
float4 diffuse_color = float4(1, 1, 1, 1);
float gloss = 0.500000;
float2 uv_scale;
int layer_count = 2;
const static float weights[4] = { 0.100000, 0.200000, 0.300000, 0.400000 };
const int KERNEL = 4;
static float offsets[KERNEL];
#line 11
float4 main(float2 uv : TEXCOORD0) : SV_Target {
#line 13
    float sum = 0;
    for (int i = 0; (i < KERNEL); (i++)) {
#line 16
        (sum += (weights[i] * (((uv).x * (uv_scale).x) + offsets[i])));
    }
    float layers = (float )(layer_count);
    return (((diffuse_color * sum) * gloss) / layers);
};

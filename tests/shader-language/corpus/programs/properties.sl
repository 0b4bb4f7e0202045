// stage: fragment
// Material properties with annotations, constant arrays and integer properties.
[scope, unique] property float4 diffuse_color : "ui_editor=color" = float4(1, 1, 1, 1);
[group, skin] property float gloss : "ui_slider_min=0 ui_slider_max=1" = 0.5;
property float2 uv_scale;
property int layer_count = 2;
static const float weights[4] = { 0.1, 0.2, 0.3, 0.4, };
const int KERNEL = 4;
static float offsets[KERNEL];

float4 main(float2 uv : TEXCOORD0) : COLOR
{
    float sum = 0;
    for (int i = 0; i < KERNEL; i++)
    {
        sum += weights[i] * (uv.x * uv_scale.x + offsets[i]);
    }
    float layers = (float)layer_count;
    return diffuse_color * sum * gloss / layers;
}

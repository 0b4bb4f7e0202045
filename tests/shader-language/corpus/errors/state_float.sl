sampler2D s = sampler_state
{
    MipMapLodBias = 1;
};

sampler2D s = sampler_state
{
    MaxAnisotropy = 8.0;
};

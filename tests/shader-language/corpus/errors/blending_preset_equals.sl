blending_preset additive;

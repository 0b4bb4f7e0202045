float a;
blending_preset = 2;

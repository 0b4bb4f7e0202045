float a;
#line 120 "lighting.inc"
float b = missing;

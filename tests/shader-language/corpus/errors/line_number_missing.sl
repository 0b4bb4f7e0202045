float a;
#line x
float b;

float a;
#line 20 name.sl
float b;

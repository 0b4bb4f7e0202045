float a;

#line 20 "name.sl
#line 20 "name.sl" extra

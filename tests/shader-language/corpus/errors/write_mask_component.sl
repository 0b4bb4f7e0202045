write_mask = rgx;

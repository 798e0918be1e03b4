# Fuzz targets of this area (see vendrolix_fuzz_target).

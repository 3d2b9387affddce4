# error: Invalid assignment to @colorspace
# "hs" begins both hsv and hsl.
@colorspace = "hs"

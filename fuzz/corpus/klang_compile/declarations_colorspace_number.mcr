# error: Invalid assignment to @colorspace
# 7 is the value of no colour space.
@colorspace = 7

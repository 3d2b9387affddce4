# returnval: STRING yuv
# A unique prefix of a colour space's keyword selects it.
@colorspace = "y"
@colorspace

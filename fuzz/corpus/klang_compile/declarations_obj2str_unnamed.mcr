# returnval: STRING point 1. 2.
# So is an object that no variable holds.
obj2str (point 1 2)

# returnval: DOUBLE 0.9894487592342537
# Seeding with 1 restores the sequence a fresh run starts with. An assignment's value is
# the variable's new value, so reading it here takes the first number of that sequence.
@random = 1

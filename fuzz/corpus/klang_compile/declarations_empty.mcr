# Nothing to do.

$d = "café €"lone_cr

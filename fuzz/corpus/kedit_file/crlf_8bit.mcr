$a = 1
message_box $a

// The table of all K classes: code (one to four characters) and class name.
#pragma once

struct KCLASS_ROW {
    const char* code;
    const char* name;
};

extern const KCLASS_ROW kclass_table[];
extern const int kclass_table_size;

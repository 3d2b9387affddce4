// Rows of the files, windows and system table that stand on the core alone: the parts of
// a file name, and the memory report. The rest of the table comes with the documents,
// windows and devices it works on.
#pragma once

#include <cstdint>

struct KVAL;

// The glyph cache's limit and use for the memory report; the glyph cache fills it in.
struct MEMORY_REPORT_HOOKS {
    int64_t (*glyph_cache_limit)() = nullptr;
    int64_t (*glyph_cache_used)() = nullptr;
};
void set_memory_report_hooks(const MEMORY_REPORT_HOOKS& hooks);

// Shows the report of memory use in a message box (logged when nobody is there).
void cmd_memory();
void glue_filename_util(KVAL* cells, int list_count);

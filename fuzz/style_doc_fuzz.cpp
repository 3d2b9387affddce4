// Fuzz target: arbitrary bytes read as a style file (.sty), the way the style document
// opens one: the common header, then the font, the look and the pre-rendered flag, into a
// fresh document that the style takes over only when the whole file was read. A style that
// was read is written as a memory image (with its current detail) and read back from it.
// Every input must end in success or a refused file, never a crash, a huge allocation or
// a leak.
//
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DVELLASTRO_FUZZ=ON
//   cmake --build build-fuzz --target fuzz_style_doc_fuzz
//   build-fuzz/fuzz_style_doc_fuzz fuzz/corpus/style_doc -max_total_time=60
#include "fuzz/document_fuzz.h"
#include "model/style_doc.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    start_document_fuzzing(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_document_file<STYLE_DOC>(data, size, QStringLiteral("/fuzz/style.sty"),
                                  [](STYLE_DOC& style) { style.GetCurrentDetail(); });
    return 0;
}

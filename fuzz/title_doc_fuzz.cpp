// Fuzz target: arbitrary bytes read as a title document's native file, the way a graphic
// window opens one: the common header, the body with its roll information, save options,
// tree, background and associations, into a fresh document that the graphic takes over
// only when the whole file was read. A graphic that was read is laid out, written as a
// memory image (with its current node and text cursor) and read back from it. Every
// input must end in success or a refused file, never a crash, a huge allocation or a
// leak.
//
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DVELLASTRO_FUZZ=ON
//   cmake --build build-fuzz --target fuzz_title_doc_fuzz
//   build-fuzz/fuzz_title_doc_fuzz fuzz/corpus/title_doc -max_total_time=60
#include "fuzz/document_fuzz.h"
#include "model/kgen_doc.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    start_document_fuzzing(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_document_file<KGEN_DOC>(data, size, QStringLiteral("/fuzz/title.kvo"),
                                 [](KGEN_DOC& document) { document.UpdateLayoutIfNeeded(); });
    return 0;
}

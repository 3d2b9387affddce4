// Fuzz target: bytes arriving on the single-instance socket from another process, read as
// the stream of requests the running program decodes. Every input must end in requests,
// a wait for more bytes or a refusal with its reason, never a crash, a read past the
// bytes or a huge allocation.
//
//   make fuzz FUZZ_SECONDS=60      (every target; this one is build-san/fuzz_instance_request)
#include "app/app_single_instance.h"
#include "shell/divud_app.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray pending(reinterpret_cast<const char*>(data), qsizetype(size));
    for (;;) {
        INSTANCE_REQUEST request;
        int consumed = 0;
        QString error;
        const int result = decode_instance_request(pending, request, consumed, &error);
        if (result < 0) {
            if (error.isEmpty())
                std::abort();   // a refusal always says why
            break;
        }
        if (result == 0)
            break;
        if (consumed <= 0 || consumed > pending.size() || request.text.size() > instance_max_text)
            std::abort();
        // What was decoded is sent again as it was.
        INSTANCE_REQUEST again;
        int again_consumed = 0;
        if (decode_instance_request(encode_instance_request(request), again, again_consumed, nullptr) != 1 ||
            again.text != request.text || again.message != request.message)
            std::abort();
        pending.remove(0, consumed);
    }
    return 0;
}

// Feeds arbitrary bytes, as a hostile server could send them, through the statstring decoder and
// the chat-event field helpers. Any crash, sanitizer report or broken invariant is a finding.
#include "host/events/BnetBot.h"
#include "host/events/modFunctions.h"
#include "host/events/modStatstring.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    QByteArray out = "prefix:";
    modStatstring::DescribeStatstring(input, out);
    if (!out.startsWith("prefix:"))
        std::abort();

    bool ok = false;
    const QByteArray diablo2 = modStatstring::DescribeDiablo2(input, &ok);
    if (!ok && !diablo2.isEmpty())
        std::abort();

    const QByteArray cut = modFunctions::CutAtNull(input);
    if (cut.contains('\0') || !input.startsWith(cut))
        std::abort();

    const qint32 value = BnetBot::MakeLong(input);
    if (size < 4 && value != 0)
        std::abort();
    return 0;
}

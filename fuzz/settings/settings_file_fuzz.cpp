// libFuzzer target for the settings file reader: any bytes give a document (never a crash or a
// read past the end), and writing that document and reading it back gives the same values and
// the same kept lines, byte for byte: nothing read is lost by a write.
#include "../fuzz_check.h"
#include "common/settings/settings_format.h"

#include <cstddef>
#include <cstdint>

using namespace tarnwell::settings;

namespace {

void same(const Document &a, const Document &b)
{
    for (const Section &s : a.sections) {
        if (!s.readable)
            continue;
        for (const Value &v : s.values) {
            const Value *found = b.find(s.path, v.name);
            FUZZ_CHECK(found && found->text == v.text);
        }
    }
    QByteArrayList keptA, keptB;
    for (const Section &s : a.sections)
        keptA += s.kept;
    for (const Section &s : b.sections)
        keptB += s.kept;
    FUZZ_CHECK(keptA == keptB);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const Document doc = parse(bytes);
    for (const Section &s : doc.sections)
        for (const Value &v : s.values)
            FUZZ_CHECK(!s.readable || doc.find(s.path, v.name) != nullptr);
    const QByteArray written = serialize(doc);
    const Document again = parse(written);
    same(doc, again);
    same(again, doc);
    // A second write changes nothing more.
    FUZZ_CHECK(serialize(again) == written);
    return 0;
}

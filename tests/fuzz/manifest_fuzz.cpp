// Update manifests come from the mirrors: any bytes must be refused or read, and what is read must
// come out of the publisher's writer as the same bytes' meaning again.
#include "core/update/manifest.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    auto manifest = tevra::core::parse_manifest(tevra::fuzz::as_text(data, size));
    if (!manifest.ok()) return 0;
    auto again = tevra::core::parse_manifest(tevra::core::serialize_manifest(*manifest));
    if (!again.ok() || !(*again == *manifest)) tevra::fuzz::broken_promise("manifest round trip");
    return 0;
}

// A download limit as a person types it ("500K", "1.5M") or the settings file holds it: any
// text gives a positive number of bytes per second or is refused, and that number written out
// in bytes reads back as itself.
#include "fuzz_check.h"
#include "fuzz_fields.h"

#include "base/rate_text.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = InputText(data, size);
    const std::optional<std::uint64_t> rate = ParseRateText(input);
    if (!rate) {
        return 0;
    }
    FUZZ_CHECK(*rate > 0, input);
    FUZZ_CHECK(ParseRateText(std::to_string(*rate)) == rate, input);
    return 0;
}

/*
 * Lists the byte ranges a file still lacks and chooses where a range is split, always counting in
 * whole parts from PartCount.
 */
#include "model/download_ranges.h"

#include "model/part_layout.h"

#include <algorithm>

std::vector<std::pair<std::uint64_t, std::uint64_t>>
MissingRanges(const PartBitmap& done, std::uint64_t size, std::uint64_t partSize) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    const std::uint64_t parts = PartCount(size, partSize);
    std::uint64_t part = 0;
    while (part < parts) {
        if (done.Test(part)) {
            ++part;
            continue;
        }
        const std::uint64_t first = part;
        while (part < parts && !done.Test(part)) {
            ++part;
        }
        // Runs end on part boundaries and only the last is cut at size: 2500000 bytes in 1 MiB
        // parts with only part 0 done gives [1048576, 2500000).
        ranges.emplace_back(first * partSize, std::min(part * partSize, size));
    }
    return ranges;
}

std::uint64_t SplitOffset(std::uint64_t current, std::uint64_t end, std::uint64_t partSize) {
    const std::uint64_t parts = PartCount(end - current, partSize);
    // With one part left, parts / 2 is 0 and the offset is current itself, so there is no split.
    return current + parts / 2 * partSize;
}

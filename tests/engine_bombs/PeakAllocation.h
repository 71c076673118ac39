// Peak heap use of a piece of code, counted at every malloc and free of the process (operator
// new included, and what zlib, pugixml and libspng take). Under AddressSanitizer through its
// allocation hooks; otherwise by standing in for the C allocator. This executable only: it
// changes how the whole process allocates.
//
//     size_t peak = bombs::peakBytesDuring([&] { eng::decodePng(bytes); });
#pragma once

#include <cstddef>
#include <functional>

namespace bombs {

// The most bytes allocated at once while `run` ran, above what was allocated when it started.
size_t peakBytesDuring(const std::function<void()>& run);

}  // namespace bombs

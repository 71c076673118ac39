// Scenario files from any bytes: the parse-only entry of the scenario runner must accept a file
// (0) or point at its first bad line (2, "scenario:LINE: what"), never crash or throw.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string_view>

#include "FuzzSupport.h"
#include "ScenarioRunner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ostringstream err;
    const int status =
        checkScenarioText(std::string_view(reinterpret_cast<const char*>(data), size), err);
    fuzz::require(status == 0 || status == 2, "the status is 0 or 2");
    fuzz::require((status == 0) == err.str().empty(), "a refusal names its line");
    if (status == 2) fuzz::require(err.str().rfind("scenario:", 0) == 0, "FILE:LINE: what");
    return 0;
}

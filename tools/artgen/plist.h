// Property lists (the particle files): parsed and checked for the pack check.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "support.h"

namespace artgen {

// Returns the plist's top-level dict values as strings (for textureFileName), or nullopt with
// the reason in `why`.
std::optional<std::map<std::string, std::string>> parsePlist(const fs::path& path,
                                                             std::string& why);

}  // namespace artgen

// Registering a pseudo-terminal as one of the user's virtual ports, where the tool finds it.
#pragma once

#include <string>

namespace sim {

// Links `name` in the user's virtual-ports folder (created as needed, closed to others) to
// `target`. A name taken by a link to a terminal in use is left alone; a link left behind by
// a program that ended is replaced. A folder the programs would not look into (one other users
// can change) is refused. Returns the link's path, or an empty string with `error` set.
std::string RegisterVirtualPort(const std::string& name, const std::string& target,
                                std::string* error = nullptr);

// Removes the link at `linkPath` if it still leads to `target`: a link another has put there
// since stays.
void UnregisterVirtualPort(const std::string& linkPath, const std::string& target);

}  // namespace sim

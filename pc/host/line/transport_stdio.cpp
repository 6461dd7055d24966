/*
 * Builds the transport over descriptors 0 and 1 once both pass the open check.
 */
#include "pc/host/line/transport_stdio.h"

namespace host {

std::unique_ptr<StdioTransport> StdioTransport::Adopt(std::string& error) {
    if (!CheckOpen(0, error) || !CheckOpen(1, error)) return nullptr;
    return std::unique_ptr<StdioTransport>(new StdioTransport());
}

}  // namespace host

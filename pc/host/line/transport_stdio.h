// Standard I/O (the door started by inetd, a socket unit, a pipe or a
// terminal): the caller is on descriptors 0 and 1, used and given back as an
// inherited descriptor is. A terminal there is the caller's own, not a
// modem: raw mode only, no modem lines, no line format.
#pragma once

#include <memory>
#include <string>

#include "pc/host/line/transport_descriptor.h"

namespace host {

class StdioTransport : public DescriptorTransport {
  public:
    // Null with the reason in error when either end is not open.
    static std::unique_ptr<StdioTransport> Adopt(std::string& error);
    // A terminal on standard input: its window size, and TERM as its type.
    bool CallerTerminalOf(int& columns, int& rows, std::string& type) const override;

  private:
    StdioTransport() : DescriptorTransport(0, 1, false) {}
};

}  // namespace host

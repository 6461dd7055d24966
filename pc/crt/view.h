// The console as a picture for the host's screens (terminal, screen dump);
// for the machine's own parts, not for the kit.
#pragma once

#include "pc/host/console/console.h"

namespace crt {

host::ScreenView CurrentView();

}  // namespace crt

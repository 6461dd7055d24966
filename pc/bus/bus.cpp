#include "pc/bus/bus.h"

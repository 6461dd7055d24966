#include "kit/core/short_string.h"

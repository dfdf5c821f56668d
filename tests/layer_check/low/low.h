#include "host/host.h"
#include "high/high.h"

#include "high/high.h"
#include "host/host.h"

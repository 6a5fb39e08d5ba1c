// The flag the ready detour sets once the host has passed its ready point.
#include "host/patches.h"

uint8_t ServerReady = 0;

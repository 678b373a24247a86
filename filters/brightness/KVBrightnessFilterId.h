// The brightness filter's class identifier, as the filter registers it and the viewer creates
// it (kv_transform.dll).
#pragma once

#include "platform/base.h"

// {A7F8E31D-1F9E-462A-9DF0-D1057F82AEA1}
DEFINE_GUID(CLSID_KVBrightnessFilter, 0xA7F8E31D, 0x1F9E, 0x462A, 0x9D, 0xF0, 0xD1, 0x05, 0x7F,
            0x82, 0xAE, 0xA1);

// The H.264 decoder filter's class identifier, as the filter registers it and the viewer
// creates it (KVH264DecodeFilter.ax).
#pragma once

#include "platform/base.h"

// {1BD9030B-C6EB-4A16-8D87-D0734AA84CB5}
DEFINE_GUID(CLSID_KVH264DecodeFilter, 0x1BD9030B, 0xC6EB, 0x4A16, 0x8D, 0x87, 0xD0, 0x73, 0x4A,
            0xA8, 0x4C, 0xB5);

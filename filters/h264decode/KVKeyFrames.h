// What the decoder filter asks of the pin it is connected to: where the next key frame lies.
// The dual source filter's video pins answer it; a pin that does not offer the interface (the
// platform's AVI splitter) leaves the decoder to decode on and drop late pictures.
#pragma once

#include "platform/dshow.h"

DEFINE_GUID(IID_IKVKeyFrames, 0x3C5E9D42, 0x7B18, 0x4A6F, 0x8E, 0x21, 0x5D, 0x94, 0xC0, 0x3A, 0x6B,
            0x17);

struct IKVKeyFrames : IUnknown {
    // *start := the start time (100 ns of stream time, as the pin stamps its samples) of the
    // first key frame among the samples the pin has yet to deliver whose start is at or after
    // `from`. S_FALSE, writing nothing, when the pin knows of none (it has not read that far
    // ahead, or the track ends first); E_POINTER for a null `start`. Called on the pin's own
    // streaming thread, from inside its delivery of a sample.
    virtual HRESULT STDMETHODCALLTYPE GetNextKeyFrame(REFERENCE_TIME from,
                                                      REFERENCE_TIME* start) = 0;

protected:
    ~IKVKeyFrames() = default;
};
DECLARE_INTERFACE_ID(IKVKeyFrames, IID_IKVKeyFrames);

/*
 * Tells whether a recording opens and whether it holds any audio track.
 */
#include "filtercore/ProbeRecording.h"

#include "filtercore/KVMP4SourceCore.h"

namespace FilterCore {

bool ProbeRecording(const std::wstring& path, int* hasAudio)
{
    KVMP4SourceCore core;
    if (!core.Open(path))
        return false;
    // May be null; left unset when Open fails.
    if (hasAudio)
        *hasAudio = core.TrackCount(CORE_TRACK_AUDIO) > 0 ? 1 : 0;
    return true;
}

}  // namespace FilterCore

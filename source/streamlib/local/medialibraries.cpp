/*
 * Runs FFmpeg's global setup once, behind a static whose first initialisation other callers wait
 * for.
 */
#include "streamlib/local/medialibraries.h"

extern "C"
{
#include <libavdevice/avdevice.h>
#include <libavutil/log.h>
}

void PrepareMediaLibraries()
{
    static const bool silenced = [] {
        av_log_set_level(AV_LOG_QUIET);
        avdevice_register_all();
        return true;
    }();
    (void)silenced;
}

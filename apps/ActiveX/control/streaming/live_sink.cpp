/*
 * Passes a closed source on to the client, which reconnects later.
 */
#include "apps/ActiveX/control/streaming/live_sink.h"

#include "apps/ActiveX/control/streaming/media_client.h"

void LiveSink::onSourceClosed()
{
    client_.noteConnectionLost();
}

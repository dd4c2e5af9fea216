#pragma once

#include "apps/ActiveX/control/streaming/client_ports.h"

#include <memory>

// The client's two talk-back uploaders, as its talk-back port. Null when memory is short.
std::unique_ptr<TalkbackUploader> makeMicrophoneUploader();
std::unique_ptr<TalkbackUploader> makeHostFedUploader();

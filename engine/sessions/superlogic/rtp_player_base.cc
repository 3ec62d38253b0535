/*
 * Defines the interface's special members; copying carries nothing over, and assignment returns
 * its target.
 */
#include "engine/sessions/superlogic/rtp_player_base.h"

WebrtcPlayerBase::WebrtcPlayerBase() = default;

WebrtcPlayerBase::WebrtcPlayerBase(const WebrtcPlayerBase&) {}

WebrtcPlayerBase& WebrtcPlayerBase::operator=(const WebrtcPlayerBase&) { return *this; }

WebrtcPlayerBase::~WebrtcPlayerBase() = default;

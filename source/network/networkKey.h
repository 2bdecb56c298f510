// The constants every peer of the game's protocol shares: the default framing key (connect
// requests, server challenges, the master server's requests) and the default ports. The game and
// corvath-master both include this header.
#pragma once

#include "framework/types.h"

// The framing key of traffic before a connection has its own key.
constexpr uint32 kNetworkDefaultKey = 0x5A7C3E91u;
// The port a hosted game tries first.
constexpr uint16 kNetworkDefaultPort = 5029;
// The master server's port when sv_masterserver names none.
constexpr uint16 kNetworkMasterPort = 20700;

// The datagrams between a platform client and the platform's back end (platformWorld.h), in
// the packet buffer's encoding (network/packetBuffer.h): varints, big-endian integers and
// length-prefixed strings. Every datagram starts with kWireMagic and a kind byte:
//
//   hello    kWireHello, seq (uint32), user name          -> reply: token (uint64), user id (uint64)
//   request  kWireRequest, token (uint64), seq (uint32), op (byte), the op's arguments
//   reply    kWireReply, seq (uint32), status (byte), the op's results
//   push     kWirePush, event type (byte), the event's fields (the listener types of
//            platformSDK.h, and kEventP2P: sender id, the packet's bytes)
//   control  kWireControl, control token (uint64), seq (uint32), op (byte), arguments
//
// Requests without a reply (kOpSendP2P) are never answered. The largest datagram is kWireMax
// bytes; a relayed packet carries at most kMaxP2PBytes.
#pragma once

#include "framework/types.h"

namespace zadPlatformWire {

constexpr uint8 kWireMagic = 0x5A;
constexpr uint8 kWireHello = 0;
constexpr uint8 kWireRequest = 1;
constexpr uint8 kWireReply = 2;
constexpr uint8 kWirePush = 3;
constexpr uint8 kWireControl = 4;

constexpr int32 kWireMax = 8192;
constexpr int32 kMaxP2PBytes = 1200;

// Reply status.
enum Status : uint8 { kOk = 0, kBadRequest = 1, kNotAllowed = 2, kNotFound = 3, kLimit = 4, kNotSignedIn = 5 };

// Request operations.
enum Op : uint8 {
    kOpSignIn = 1,
    kOpPersonaName,
    kOpSetRichPresence,
    kOpClearRichPresence,
    kOpInviteDialog,
    kOpCreateLobby,
    kOpJoinLobby,
    kOpLeaveLobby,
    kOpSetLobbyType,
    kOpRequestLobbyList,
    kOpLobbyByIndex,
    kOpRequestLobbyData,
    kOpGetLobbyData,
    kOpSetLobbyData,
    kOpSetMemberData,
    kOpGetMemberData,
    kOpLobbyInfo,
    kOpRequestStats,
    kOpGetStat,
    kOpSetStat,
    kOpGetAchievement,
    kOpSetAchievement,
    kOpClearAchievement,
    kOpStore,
    kOpAchievementTitle,
    kOpOverlay,
    kOpSendP2P,
    kOpAvatar, // user id -> width (byte), height (byte), width x height RGBA pixels
    kOpCount
};

// Control operations (corvath-platform --ctl).
enum ControlOp : uint8 {
    kCtlInvite = 1,   // from name, to name, connection text
    kCtlJoinRequest,  // from name, to name, connection text
    kCtlOverlay,      // user name, state (int32), visible (byte)
    kCtlPrint,        // user name -> text
    kCtlCount
};

// Push event of a relayed packet.
constexpr uint8 kEventP2P = 100;

} // namespace zadPlatformWire

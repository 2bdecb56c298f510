// zadPlatformService: the sessions of corvath-platform, the project's stand-in for an outside
// online platform, in front of one zadPlatformWorld (social/platform/platformWorld.h).
//
// A hello (platformWire.h) signs a user in by name and opens a session: a random 64-bit token
// (getrandom) bound to the sender's address; a later hello of the same name replaces the session.
// Every request must carry its session's token and come from the session's address; the user it
// acts for is the session's, never one the datagram names. A repeated sequence number gets the
// cached reply again (a resent request is not run twice). Control requests (corvath-platform
// --ctl) carry the control token that the service writes to a file only its user can read.
// Each source address gets at most kDatagramsPerSecond datagrams a second; malformed datagrams
// get kBadRequest or nothing. Tokens are never printed. After every change of a statistic or an
// achievement the world's state is saved (temporary file, then rename).
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "social/platform/platformWorld.h"

#include <functional>

class zadPlatformService {
public:
    static constexpr int32 kMaxSessions = zadPlatformWorld::kMaxUsers;
    static constexpr int32 kDatagramsPerSecond = 4000;
    static constexpr int32 kRateSlots = 256;

    // Sends a datagram to an address (IPv4 in network order, port in host order).
    using SendFunction = std::function<void(const uint8* data, int32 length, uint32 ip, uint16 port)>;

    // statePath: the state file (empty: nothing saved); controlToken: the control commands' token.
    zadPlatformService(const char* statePath, uint64 controlToken);

    // One received datagram from ip:port at time now (seconds).
    void HandleDatagram(const uint8* data, int32 length, uint32 ip, uint16 port, double now, const SendFunction& send);

    zadPlatformWorld& World() { return m_world; }
    int32 SessionCount() const { return int32(m_aSessions.Length()); }

    // A random 64-bit value other than 0 (getrandom); 0 when the system gives none.
    static uint64 RandomToken();

private:
    struct Session {
        uint64 token = 0;
        uint64 userId = 0;
        uint32 ip = 0;
        uint16 port = 0;
        uint32 lastSeq = 0;
        zadPacketBuffer lastReply;
    };
    struct Rate {
        uint32 ip = 0;
        uint16 port = 0;
        double second = -1.0;
        int32 count = 0;
    };

    bool Allow(uint32 ip, uint16 port, double now);
    void Hello(zadPacketBuffer& in, uint32 ip, uint16 port, const SendFunction& send);
    void Request(zadPacketBuffer& in, uint32 ip, uint16 port, const SendFunction& send);
    void Control(zadPacketBuffer& in, uint32 ip, uint16 port, const SendFunction& send);
    void Flush(const SendFunction& send);
    static void Reply(uint32 seq, uint8 status, const zadPacketBuffer* results, uint32 ip, uint16 port,
                      const SendFunction& send, zadPacketBuffer* keep);

    zadPlatformWorld m_world;
    zadStr m_sStatePath;
    uint64 m_qwControlToken;
    zadArray<Session> m_aSessions;
    Rate m_rates[kRateSlots];
};

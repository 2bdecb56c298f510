// zadMasterServer: the list that corvath-master keeps, the project's stand-in for the outside
// master server that hosted games announce themselves to.
//
// A heartbeat (7 bytes: 0x0C, the default key, the hosted port; all big-endian) lists the sender's
// address with that port for a set lifetime. A list request (11 bytes: 0x0B, the default key, the
// six bytes of the last entry the asker has, or zeros) is answered with a page of at most 199
// entries after the one it names, each the address and port as the game reads them (the address
// value's octets last first, the port low byte first), and six zero bytes when the page reaches
// the end of the list. Anything else, a wrong key or a wrong length is dropped silently. The table
// holds at most kMaxServers entries, and each source address gets at most kDatagramsPerSecond
// answers or heartbeats a second.
#pragma once

#include "framework/types.h"

#include <functional>

class zadMasterServer {
public:
    static constexpr int32 kMaxServers = 4096;
    static constexpr int32 kPageEntries = 199;
    static constexpr int32 kDatagramsPerSecond = 20;
    static constexpr int32 kRateSlots = 256;

    // Sends a reply datagram to an address.
    using SendFunction = std::function<void(const uint8* data, int32 length, uint64 address)>;

    explicit zadMasterServer(double lifetimeSeconds = 360.0) : m_lifetime(lifetimeSeconds) {}

    // Handles one received datagram from sender at time now (seconds); replies through send.
    void HandleDatagram(const uint8* data, int32 length, uint64 sender, double now, const SendFunction& send);
    // Forgets entries older than the lifetime.
    void Expire(double now);
    // Adds an entry as if it had sent a heartbeat at now (the test option's fake entries).
    bool AddServer(uint64 address, double now);

    int32 Count() const { return m_iCount; }
    uint64 ServerAt(int32 i) const { return m_servers[i].address; }

    // The six bytes of an entry, as a list reply carries them.
    static void EntryBytes(uint64 address, uint8 out[6]);

private:
    bool Allow(uint64 sender, double now);
    void SendPage(const uint8 last[6], uint64 to, const SendFunction& send);

    struct Server {
        uint64 address = 0;
        double lastHeard = 0.0;
    };
    struct Rate {
        uint32 ip = 0;
        double second = -1.0;
        int32 count = 0;
    };

    double m_lifetime;
    Server m_servers[kMaxServers];
    int32 m_iCount = 0;
    Rate m_rates[kRateSlots];
};

/*
 * Keeps a list of game server addresses and hands it out page by page. HandleDatagram is the way
 * in for packets: it checks length, sender and key, lets Allow count the packet against the
 * sender's rate slot, and then either lists the sender through AddServer or answers through Expire
 * and SendPage. Entries lie packed in m_servers below m_iCount in the order they were added, and
 * paging relies on that order staying the same between requests.
 */
#include "tools/masterServer/masterServer.h"

#include "network/networkKey.h"
#include "network/networkTransport.h"

#include <cmath>
#include <cstring>

// SendPage matches the asker's last entry in this same byte form, so a change here changes both
// the reply and the lookup.
void zadMasterServer::EntryBytes(uint64 address, uint8 out[6])
{
    const uint16 port = NetAddress_Port(address);
    out[0] = NetAddress_Octet(address, 3);
    out[1] = NetAddress_Octet(address, 2);
    out[2] = NetAddress_Octet(address, 1);
    out[3] = NetAddress_Octet(address, 0);
    out[4] = uint8(port);
    out[5] = uint8(port >> 8);
}

bool zadMasterServer::Allow(uint64 sender, double now)
{
    const uint32 ip = uint32(sender & 0xFFFFFFFFu);
    const double second = std::floor(now);
    // The top 8 bits of the product give a slot from 0 to 255, which is exactly kRateSlots.
    Rate& rate = m_rates[(ip * 2654435761u) >> 24];
    if (rate.ip != ip || rate.second != second) {
        rate.ip = ip;
        rate.second = second;
        rate.count = 0;
    }
    return ++rate.count <= kDatagramsPerSecond;
}

bool zadMasterServer::AddServer(uint64 address, double now)
{
    // A known address is refreshed before the capacity test, so a full table still renews its
    // entries.
    for (int32 i = 0; i < m_iCount; ++i) {
        if (m_servers[i].address == address) {
            m_servers[i].lastHeard = now;
            return true;
        }
    }
    if (m_iCount >= kMaxServers || !NetAddress_IsUnicast(address)) {
        return false;
    }
    m_servers[m_iCount].address = address;
    m_servers[m_iCount].lastHeard = now;
    ++m_iCount;
    return true;
}

void zadMasterServer::Expire(double now)
{
    // Compacts in place and keeps the order; an entry exactly m_lifetime old stays.
    int32 kept = 0;
    for (int32 i = 0; i < m_iCount; ++i) {
        if (now - m_servers[i].lastHeard <= m_lifetime) {
            m_servers[kept++] = m_servers[i];
        }
    }
    m_iCount = kept;
}

void zadMasterServer::SendPage(const uint8 last[6], uint64 to, const SendFunction& send)
{
    // Stays 0 for a first request and also when the named entry has gone, so the asker starts
    // again from the top.
    int32 start = 0;
    static constexpr uint8 kZeros[6] = {};
    if (std::memcmp(last, kZeros, 6) != 0) {
        for (int32 i = 0; i < m_iCount; ++i) {
            uint8 bytes[6];
            EntryBytes(m_servers[i].address, bytes);
            if (std::memcmp(bytes, last, 6) == 0) {
                start = i + 1;
                break;
            }
        }
    }
    uint8 page[(kPageEntries + 1) * 6];
    int32 length = 0;
    int32 i = start;
    for (; i < m_iCount && length / 6 < kPageEntries; ++i) {
        EntryBytes(m_servers[i].address, page + length);
        length += 6;
    }
    // With 199 entries left, the end mark still fits: 200 times 6 is 1200 bytes.
    if (i >= m_iCount) {
        std::memset(page + length, 0, 6);
        length += 6;
    }
    send(page, length, to);
}

void zadMasterServer::HandleDatagram(const uint8* data, int32 length, uint64 sender, double now,
                                     const SendFunction& send)
{
    if (data == nullptr || length < 7 || !NetAddress_IsUnicast(sender)) {
        return;
    }
    const uint32 key = (uint32(data[1]) << 24) | (uint32(data[2]) << 16) | (uint32(data[3]) << 8) | uint32(data[4]);
    // The key is tested first, so a packet with a wrong key does not use up the sender's
    // allowance.
    if (key != kNetworkDefaultKey || !Allow(sender, now)) {
        return;
    }
    if (data[0] == 0x0C && length == 7) {
        const uint16 port = uint16((data[5] << 8) | data[6]);
        if (port != 0) {
            AddServer(NetAddress_Make(NetAddress_Octet(sender, 0), NetAddress_Octet(sender, 1),
                                      NetAddress_Octet(sender, 2), NetAddress_Octet(sender, 3), port),
                      now);
        }
        return;
    }
    if (data[0] == 0x0B && length == 11) {
        Expire(now);
        SendPage(data + 5, sender, send);
    }
}

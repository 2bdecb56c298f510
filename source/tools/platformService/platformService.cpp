/*
 * Turns each received datagram into world calls and answers on the same address, with no thread,
 * socket or clock of its own: the caller passes in bytes, time and a send function. HandleDatagram
 * filters and rate-limits the datagram, reads its kind and hands the half-read buffer to Hello,
 * Request or Control, which read on from there and answer through Reply. Flush then sends what the
 * world has queued for signed-in users, and changed state is saved. The session table links these
 * steps: Hello fills it, Request looks senders up in it and Flush takes addresses from it. Nothing
 * is locked, so calls must not overlap.
 */
#include "tools/platformService/platformService.h"

#include "social/platform/platformWire.h"

#include <sys/random.h>

using namespace zadPlatformWire;

uint64 zadPlatformService::RandomToken()
{
    uint64 value = 0;
    for (int32 attempt = 0; attempt < 4 && value == 0; ++attempt) {
        if (getrandom(&value, sizeof(value), 0) != ssize_t(sizeof(value))) {
            // A failed or short read may leave some bytes set; clearing them makes the loop try
            // again instead of returning a partly random value.
            value = 0;
        }
    }
    return value;
}

zadPlatformService::zadPlatformService(const char* statePath, uint64 controlToken)
    : m_sStatePath(statePath != nullptr ? statePath : ""), m_qwControlToken(controlToken)
{
    if (!m_sStatePath.IsEmpty()) {
        (void)m_world.Load(m_sStatePath.c_str());
    }
    // The shift clears the top eight bits, so numbering starts below 2^56 and has room to count
    // up.
    m_world.SetNextLobbyId(RandomToken() >> 8);
}

bool zadPlatformService::Allow(uint32 ip, uint16 port, double now)
{
    const double second = double(int64(now));
    Rate* oldest = &m_rates[0];
    for (Rate& rate : m_rates) {
        if (rate.ip == ip && rate.port == port && rate.second >= 0.0) {
            if (rate.second != second) {
                rate.second = second;
                rate.count = 0;
            }
            return ++rate.count <= kDatagramsPerSecond;
        }
        // Unused slots hold -1, so they are taken before any slot in use is given up.
        if (rate.second < oldest->second) {
            oldest = &rate;
        }
    }
    oldest->ip = ip;
    oldest->port = port;
    oldest->second = second;
    oldest->count = 1;
    return true;
}

// The header is seven bytes (magic, kind, four of seq, status), and results follow only on kOk.
// keep receives the bytes exactly as sent, so a resent request can be answered from them.
void zadPlatformService::Reply(uint32 seq, uint8 status, const zadPacketBuffer* results, uint32 ip, uint16 port,
                               const SendFunction& send, zadPacketBuffer* keep)
{
    zadPacketBuffer out(kWireMax);
    out.WriteByte(kWireMagic);
    out.WriteByte(kWireReply);
    out.WriteUInt32(seq);
    out.WriteByte(status);
    if (results != nullptr && status == kOk) {
        out.WriteBuffer(*results);
    }
    // Results too large for one datagram become a bare kLimit header, so the sender still gets an
    // answer to its seq.
    if (out.Error()) {
        out.Clear();
        out.WriteByte(kWireMagic);
        out.WriteByte(kWireReply);
        out.WriteUInt32(seq);
        out.WriteByte(kLimit);
    }
    send(out.Data(), out.Length(), ip, port);
    if (keep != nullptr) {
        *keep = out;
    }
}

void zadPlatformService::HandleDatagram(const uint8* data, int32 length, uint32 ip, uint16 port, double now,
                                        const SendFunction& send)
{
    // Allow stands last because it counts the datagram: those failing the cheaper checks use up
    // none of the sender's allowance.
    if (data == nullptr || length < 2 || length > kWireMax || data[0] != kWireMagic || !Allow(ip, port, now)) {
        return;
    }
    zadPacketBuffer in(length);
    if (!in.SetData(data, length)) {
        return;
    }
    (void)in.ReadByte();
    const uint8 kind = in.ReadByte();
    switch (kind) {
    case kWireHello:
        Hello(in, ip, port, send);
        break;
    case kWireRequest:
        Request(in, ip, port, send);
        break;
    case kWireControl:
        Control(in, ip, port, send);
        break;
    default:
        return;
    }
    // Runs after the handler, so a sender gets the reply to its request before any pushes that
    // request caused.
    Flush(send);
    // The flag is cleared only after a successful save, so a failed one is tried again after the
    // next handled datagram.
    if (m_world.m_bDirty && !m_sStatePath.IsEmpty() && m_world.Save(m_sStatePath.c_str())) {
        m_world.m_bDirty = false;
    }
}

void zadPlatformService::Hello(zadPacketBuffer& in, uint32 ip, uint16 port, const SendFunction& send)
{
    const uint32 seq = in.ReadUInt32();
    zadStr name;
    if (in.Error() || !PlatformWire_ReadText(in, name, zadPlatformWorld::kMaxNameBytes)) {
        Reply(seq, kBadRequest, nullptr, ip, port, send, nullptr);
        return;
    }
    uint64 userId = 0;
    if (!m_world.SignIn(name.c_str(), userId)) {
        Reply(seq, kNotAllowed, nullptr, ip, port, send, nullptr);
        return;
    }
    Session* session = nullptr;
    for (uint32 i = 0; i < m_aSessions.Length(); ++i) {
        if (m_aSessions[i].userId == userId) {
            session = &m_aSessions[i];
        }
    }
    if (session != nullptr && session->ip == ip && session->port == port && session->lastSeq == seq &&
        session->lastReply.Length() > 0) {
        // A resent hello: the same answer.
        send(session->lastReply.Data(), session->lastReply.Length(), ip, port);
        return;
    }
    if (session == nullptr) {
        if (int32(m_aSessions.Length()) >= kMaxSessions) {
            Reply(seq, kLimit, nullptr, ip, port, send, nullptr);
            return;
        }
        session = m_aSessions.Push(Session());
    } else {
        // The user signs in again: its old session's lobbies are left.
        m_world.Disconnect(userId);
    }
    // Overwriting the token ends the old one at once, since Request compares against this field.
    session->token = RandomToken();
    session->userId = userId;
    session->ip = ip;
    session->port = port;
    session->lastSeq = seq;
    if (session->token == 0) {
        Reply(seq, kLimit, nullptr, ip, port, send, nullptr);
        return;
    }
    zadPacketBuffer results(64);
    results.WriteUInt64(session->token);
    results.WriteUInt64(userId);
    Reply(seq, kOk, &results, ip, port, send, &session->lastReply);
}

void zadPlatformService::Request(zadPacketBuffer& in, uint32 ip, uint16 port, const SendFunction& send)
{
    const uint64 token = in.ReadUInt64();
    const uint32 seq = in.ReadUInt32();
    const uint8 op = in.ReadByte();
    if (in.Error()) {
        return;
    }
    Session* session = nullptr;
    for (uint32 i = 0; i < m_aSessions.Length(); ++i) {
        if (m_aSessions[i].token == token && m_aSessions[i].ip == ip && m_aSessions[i].port == port) {
            session = &m_aSessions[i];
        }
    }
    const bool wantsReply = op != kOpSendP2P;
    // The zero test matters because a session whose token could not be drawn still sits in the
    // table with token 0.
    if (session == nullptr || token == 0) {
        if (wantsReply) {
            Reply(seq, kNotSignedIn, nullptr, ip, port, send, nullptr);
        }
        return;
    }
    // Only the latest number is remembered, and Hello sets it too: a first request reusing the
    // hello's seq would get the hello's reply, so clients must move on to a new number.
    if (wantsReply && seq == session->lastSeq && session->lastReply.Length() > 0) {
        send(session->lastReply.Data(), session->lastReply.Length(), ip, port);
        return;
    }
    zadPacketBuffer results(kWireMax);
    const uint8 status = m_world.Handle(session->userId, op, in, results);
    // kOpSendP2P leaves lastSeq and lastReply alone, so relayed packets sent in between do not
    // push out the cached reply.
    if (wantsReply) {
        session->lastSeq = seq;
        Reply(seq, status, &results, ip, port, send, &session->lastReply);
    }
}

void zadPlatformService::Control(zadPacketBuffer& in, uint32 ip, uint16 port, const SendFunction& send)
{
    const uint64 token = in.ReadUInt64();
    const uint32 seq = in.ReadUInt32();
    const uint8 op = in.ReadByte();
    if (in.Error() || token == 0 || token != m_qwControlToken) {
        return;
    }
    zadStr user;
    zadStr other;
    zadStr text;
    zadPacketBuffer results(kWireMax);
    bool ok = false;
    switch (op) {
    case kCtlInvite:
    case kCtlJoinRequest:
        ok = PlatformWire_ReadText(in, user, zadPlatformWorld::kMaxNameBytes) &&
             PlatformWire_ReadText(in, other, zadPlatformWorld::kMaxNameBytes) &&
             PlatformWire_ReadText(in, text, zadPlatformWorld::kMaxConnectBytes) &&
             m_world.Invite(user.c_str(), other.c_str(), text.c_str(), op == kCtlJoinRequest);
        break;
    case kCtlOverlay: {
        ok = PlatformWire_ReadText(in, user, zadPlatformWorld::kMaxNameBytes);
        // Both fields are read even when the name failed; the in.Error() test below covers them
        // before the world is touched.
        const int32 state = int32(in.ReadUInt32());
        const bool visible = in.ReadByte() != 0;
        ok = ok && !in.Error() && m_world.SetOverlay(user.c_str(), state, visible);
        break;
    }
    case kCtlPrint:
        ok = PlatformWire_ReadText(in, user, zadPlatformWorld::kMaxNameBytes) && m_world.Describe(user.c_str(), text);
        if (ok) {
            results.WriteString(text);
        }
        break;
    default:
        break;
    }
    // An unknown op, a malformed field and a refusal by the world all end as kNotFound.
    Reply(seq, ok ? uint8(kOk) : uint8(kNotFound), &results, ip, port, send, nullptr);
}

void zadPlatformService::Flush(const SendFunction& send)
{
    zadArray<zadPacketBuffer> pushes;
    for (uint32 i = 0; i < m_aSessions.Length(); ++i) {
        const Session& session = m_aSessions[i];
        if (!m_world.HasOutbox(session.userId)) {
            continue;
        }
        m_world.TakeOutbox(session.userId, pushes);
        for (uint32 p = 0; p < pushes.Length(); ++p) {
            send(pushes[p].Data(), pushes[p].Length(), session.ip, session.port);
        }
    }
}

/*
 * Implements the online platform calls over one of two back ends: a world object in this process,
 * or a service reached by UDP datagrams. The client packs arguments into packet buffers and either
 * waits for the answer (Request) or queues the call with a completion (Post). Polling brings in
 * pushed events; HandlePush updates the client's local copies of lobbies, names and overlay state
 * first and then calls the registered listeners. Sign-in has to come before Request and Post,
 * which throw without it. Completions and listeners can call back into the client, so much of the
 * code copies lists and looks entries up again by id.
 */
#include "social/platform/platformClient.h"

#include "social/platform/platformWire.h"
#include "social/platform/platformWorld.h"
#include "social/socialPlatform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zadPlatformSDK;
using namespace zadPlatformWire;

namespace zad {
// Constant initialisation makes this null before any dynamic initialiser runs, so code that runs
// early in another translation unit can test it.
constinit zadPlatformSDK::IPlatform* cPlatformSDK = nullptr;
} // namespace zad

namespace {

// Copies at most capacity - 1 bytes and terminates the result: a 10 byte text in a buffer of 8
// gives its first 7 bytes and the terminator. A null buffer or a capacity of 0 writes nothing, and
// returning early also keeps capacity - 1 from wrapping round.
void ClientCopyOut(const zadStr& text, char* buffer, uint32 capacity)
{
    if (buffer == nullptr || capacity == 0) {
        return;
    }
    const uint32 n = uint32(text.Length()) < capacity - 1 ? uint32(text.Length()) : capacity - 1;
    std::memcpy(buffer, text.c_str(), n);
    buffer[n] = '\0';
}

// The wording for exceptions and log lines; a status without a case of its own reads as "refused".
const char* ClientStatusText(uint8 status)
{
    switch (status) {
    case kBadRequest:
        return "bad request";
    case kNotAllowed:
        return "not allowed";
    case kNotFound:
        return "not found";
    case kLimit:
        return "over a limit";
    case kNotSignedIn:
        return "not signed in";
    default:
        return "refused";
    }
}

// Maps a wire status to the kind of IError that Request throws. A limit counts as the caller's bad
// argument, while an unknown object and a missing sign-in both count as a wrong state.
int32 ClientStatusKind(uint8 status)
{
    switch (status) {
    case kBadRequest:
    case kLimit:
        return IError::kInvalidArgument;
    case kNotAllowed:
        return IError::kUnauthorizedAccess;
    case kNotSignedIn:
    case kNotFound:
        return IError::kInvalidState;
    default:
        return IError::kRuntimeError;
    }
}

// The steady clock does not jump when the system time is set, so differences are true waiting
// times. The values mean nothing outside this process, and the time fields below use 0 for "not
// set".
int64 ClientNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// In-process back end

zadPlatformWorldBackend::~zadPlatformWorldBackend()
{
    // The world is held by reference, so ownership is a separate flag; PlatformSDK_Create passes
    // true and hands its world over.
    if (m_bOwnsWorld) {
        delete &m_world;
    }
}

bool zadPlatformWorldBackend::Connect(const char* userName, uint64& userId, int32& reason)
{
    if (!m_world.SignIn(userName, m_qwUserId)) {
        // The same reason the service back end gives for a refused hello, so auth listeners see
        // one code for both.
        reason = 5;
        return false;
    }
    userId = m_qwUserId;
    return true;
}

// Runs the request in the world at once. Reading moves a buffer's position and args is const,
// hence the copy; the reply is rewound so that the caller reads the results from their start.
uint8 zadPlatformWorldBackend::Call(uint8 op, const zadPacketBuffer& args, zadPacketBuffer& reply, bool wantReply)
{
    zadPacketBuffer in(args);
    in.Seek(0);
    reply.Clear();
    const uint8 status = m_world.Handle(m_qwUserId, op, in, reply);
    reply.Seek(0);
    // Saved after each call that leaves the world dirty, when there is a path. The flag is cleared
    // only after a successful save, so a failed one is tried again at the next call.
    if (m_world.m_bDirty && !m_sStatePath.IsEmpty()) {
        if (m_world.Save(m_sStatePath.c_str())) {
            m_world.m_bDirty = false;
        }
    }
    // Without a wanted reply a refusal is not reported, just as a datagram sent to the service
    // without waiting would not report one.
    return wantReply ? status : uint8(kOk);
}

// The completion runs before Post returns here, while the service back end normally runs it from a
// later Poll or Flush. Callers must therefore set their own state before they post.
void zadPlatformWorldBackend::Post(uint8 op, const zadPacketBuffer& args, Completion done)
{
    zadPacketBuffer results(kWireMax);
    const uint8 status = Call(op, args, results, true);
    if (done) {
        done(status, results);
    }
}

// Appends this user's waiting events to out and takes them from the world's outbox, so each is
// delivered once.
void zadPlatformWorldBackend::Poll(zadArray<zadPacketBuffer>& out)
{
    if (!m_world.HasOutbox(m_qwUserId)) {
        return;
    }
    zadArray<zadPacketBuffer> pushes;
    m_world.TakeOutbox(m_qwUserId, pushes);
    for (uint32 i = 0; i < pushes.Length(); ++i) {
        out.Push(pushes[i]);
    }
}

// ---------------------------------------------------------------------------------------------
// Service back end

bool PlatformService_ParseAddress(const char* address, uint32* ip, uint16* port)
{
    // A null address is treated as an empty text, which has no colon and is refused below.
    const zadStr text(address != nullptr ? address : "");
    const int32 colon = text.LastIndexOf(':');
    // Refuses a text without a colon and also one that starts with it, since the host would be
    // empty.
    if (colon <= 0) {
        return false;
    }
    zadStr host = zadStr(text, 0, colon);
    if (std::strcmp(host.c_str(), "localhost") == 0) {
        host = "127.0.0.1";
    }
    char* end = nullptr;
    const long number = std::strtol(text.c_str() + colon + 1, &end, 10);
    in_addr parsed{};
    if (end == text.c_str() + colon + 1 || *end != '\0' || number <= 0 || number > 65535 ||
        inet_pton(AF_INET, host.c_str(), &parsed) != 1) {
        return false;
    }
    if (ip != nullptr) {
        *ip = parsed.s_addr;
    }
    if (port != nullptr) {
        *port = uint16(number);
    }
    return true;
}

// An address that does not parse returns before a socket is opened. Nothing is thrown: Connect
// reports a missing socket as its reason 1.
zadPlatformServiceBackend::zadPlatformServiceBackend(const char* address)
{
    uint32 ip = 0;
    uint16 port = 0;
    if (!PlatformService_ParseAddress(address, &ip, &port)) {
        return;
    }
    m_dwServiceIP = ip;
    m_wServicePort = port;
    // Non-blocking, so that recvfrom reports an empty queue at once and ReadWaiting alone decides
    // whether to wait. Close-on-exec keeps the socket out of programs this process starts.
    m_iSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

zadPlatformServiceBackend::~zadPlatformServiceBackend()
{
    if (m_iSocket >= 0) {
        ::close(m_iSocket);
    }
}

// Reads datagrams and sorts them: pushes are queued, answers to posted requests go to
// TakePostedReply, and the answer to seq fills reply. With a null reply it drains what has arrived
// and returns without waiting; otherwise it waits up to timeoutMs for that answer.
void zadPlatformServiceBackend::ReadWaiting(int32 timeoutMs, uint32 seq, zadPacketBuffer* reply, bool& gotReply)
{
    gotReply = false;
    const int64 until = ClientNowMs() + timeoutMs;
    // MSG_TRUNC makes recvfrom return a datagram's real length even when it was cut to fit, so an
    // oversized one shows as got > kWireMax and is dropped instead of being read in part.
    uint8 data[kWireMax + 1];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t got = ::recvfrom(m_iSocket, data, sizeof(data), MSG_TRUNC,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            // An error other than an empty queue ends the read with gotReply still false.
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return;
            }
            const int64 left = until - ClientNowMs();
            if (reply == nullptr || left <= 0) {
                return;
            }
            // Waits only for the time left. The loop then reads again, so an unrelated datagram
            // that wakes the poll does not end the wait for the answer.
            pollfd fd{m_iSocket, POLLIN, 0};
            (void)::poll(&fd, 1, int(left));
            continue;
        }
        // Only the service's datagrams of a sane size count.
        if (from.sin_addr.s_addr != m_dwServiceIP || from.sin_port != htons(m_wServicePort) || got < 3 ||
            got > kWireMax || data[0] != kWireMagic) {
            continue;
        }
        // Any accepted datagram, a push as well as a reply, shows that the service is alive.
        Heard();
        if (data[1] == kWirePush) {
            // The queue is bounded in case nobody polls; pushes beyond the bound are dropped.
            if (int32(m_aPushes.Length()) < 4096) {
                zadPacketBuffer push{int32(got)};
                push.SetData(data, int32(got));
                m_aPushes.Push(push);
            }
            continue;
        }
        // A reply has the magic byte, the kind, a four byte sequence number and the status before
        // its results, hence at least 7 bytes.
        if (data[1] == kWireReply && got >= 7) {
            // Set by replies alone and not by pushes; Flush uses it to see whether requests are
            // still being answered.
            m_iLastReplyMs = ClientNowMs();
            // The sequence number is sent high byte first: 00 00 01 02 gives 258.
            const uint32 replySeq = (uint32(data[2]) << 24) | (uint32(data[3]) << 16) | (uint32(data[4]) << 8) | data[5];
            // Posted requests and waiting calls draw their numbers from the same counter, so a
            // number found among the posted ones cannot be the answer a call waits for.
            if (TakePostedReply(replySeq, data[6], data + 7, int32(got) - 7)) {
                continue;
            }
            // The answer to a probe, to a call that has given up, or to a second copy of a resent
            // request ends here and is ignored.
            if (reply == nullptr || replySeq != seq) {
                continue;
            }
            reply->Resize(kWireMax);
            // Starts at the status byte, because Call and Connect read the status from the buffer
            // first. Posted answers get the status separately and their results from one byte
            // further on.
            reply->SetData(data + 6, int32(got) - 6);
            gotReply = true;
            return;
        }
    }
}

// Sends a request and blocks until its answer comes or about kReplyWaitMs has passed. Each resend
// carries the same bytes and sequence number, so the answer to any of the copies is accepted.
bool zadPlatformServiceBackend::Exchange(zadPacketBuffer& request, uint32 seq, zadPacketBuffer& reply)
{
    if (m_iSocket < 0) {
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = m_dwServiceIP;
    to.sin_port = htons(m_wServicePort);
    for (int32 waited = 0; waited < kReplyWaitMs; waited += kResendMs) {
        (void)::sendto(m_iSocket, request.Data(), size_t(request.Length()), 0, reinterpret_cast<sockaddr*>(&to),
                       sizeof(to));
        bool got = false;
        // Waits one resend interval; pushes and posted answers that come in meanwhile are kept for
        // the next Poll.
        ReadWaiting(kResendMs, seq, &reply, got);
        if (got) {
            return true;
        }
    }
    return false;
}

// Ends the current silence: 0 means that nothing sent is still waiting for a sign of life. It is
// the one place that brings the back end online again.
void zadPlatformServiceBackend::Heard()
{
    m_iUnansweredSinceMs = 0;
    if (m_bOffline) {
        m_bOffline = false;
        PlatformLog("Online platform: the platform service answers again\n");
    }
}

void zadPlatformServiceBackend::GoOffline()
{
    // Returning early keeps the log to one message for each outage.
    if (m_bOffline) {
        return;
    }
    m_bOffline = true;
    PlatformLog("Online platform: the platform service does not answer; offline until it answers again\n");
}

// Finds out whether the service is there while the program makes no waiting calls. Poll runs it
// after reading the socket, so answers that had already arrived have ended the silence before it
// is measured.
void zadPlatformServiceBackend::Probe()
{
    if (m_iSocket < 0 || m_qwToken == 0) {
        return;
    }
    const int64 now = ClientNowMs();
    // Measured from the first send that nothing has followed, not from the latest one.
    if (m_iUnansweredSinceMs != 0 && now - m_iUnansweredSinceMs >= kReplyWaitMs) {
        GoOffline();
    }
    // Posted requests waiting for their answers are the probe.
    if (!m_posted.empty()) {
        SendPosted();
        return;
    }
    // Sent posted requests move this time too, so a probe goes only after kProbeMs without either.
    // 0 means none has gone yet.
    if (m_iLastProbeMs != 0 && now - m_iLastProbeMs < kProbeMs) {
        return;
    }
    // The probe asks the overlay's state: cheap, changes nothing, and always answered.
    zadPacketBuffer probe(64);
    probe.WriteByte(kWireMagic);
    probe.WriteByte(kWireRequest);
    probe.WriteUInt64(m_qwToken);
    // No request is recorded under this number: the reply counts through Heard and is then dropped
    // by ReadWaiting.
    probe.WriteUInt32(++m_dwSeq);
    probe.WriteByte(kOpOverlay);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = m_dwServiceIP;
    to.sin_port = htons(m_wServicePort);
    (void)::sendto(m_iSocket, probe.Data(), size_t(probe.Length()), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    m_iLastProbeMs = now;
    // Set only when no silence is running. Moving it with each probe would restart the
    // measurement, and GoOffline would be put off.
    if (m_iUnansweredSinceMs == 0) {
        m_iUnansweredSinceMs = now;
    }
}

// Says hello and waits for a session token and the user's id. The reasons are 1 without a socket,
// 3 without an answer and 5 for a refusal or an unusable answer; SignIn passes them on to the auth
// listeners.
bool zadPlatformServiceBackend::Connect(const char* userName, uint64& userId, int32& reason)
{
    if (m_iSocket < 0) {
        reason = 1;
        return false;
    }
    zadPacketBuffer request(kWireMax);
    const uint32 seq = ++m_dwSeq;
    request.WriteByte(kWireMagic);
    request.WriteByte(kWireHello);
    request.WriteUInt32(seq);
    request.WriteString(zadStr(userName != nullptr ? userName : ""));
    zadPacketBuffer reply(kWireMax);
    if (!Exchange(request, seq, reply)) {
        reason = 3;
        return false;
    }
    const uint8 status = reply.ReadByte();
    const uint64 token = reply.ReadUInt64();
    const uint64 id = reply.ReadUInt64();
    // Checked after all three reads, so a reply that is too short fails here as well. A zero token
    // cannot be accepted, because the other methods take 0 to mean not signed in.
    if (reply.Error() || status != kOk || token == 0 || id == 0) {
        reason = 5;
        return false;
    }
    m_qwToken = token;
    userId = id;
    return true;
}

// With wantReply it blocks for the answer and returns the service's status; a service that is
// offline, silent or sends a malformed reply raises IError instead. Without wantReply it sends one
// datagram and returns at once.
uint8 zadPlatformServiceBackend::Call(uint8 op, const zadPacketBuffer& args, zadPacketBuffer& reply, bool wantReply)
{
    if (m_iSocket < 0 || m_qwToken == 0) {
        return kNotSignedIn;
    }
    // While offline a waiting call fails immediately instead of blocking for the whole reply time.
    // Poll keeps probing, and the first datagram heard lets calls through again.
    if (m_bOffline && wantReply) {
        throw IError(IError::kRuntimeError, "service", "the platform service is offline");
    }
    zadPacketBuffer request(kWireMax);
    const uint32 seq = ++m_dwSeq;
    request.WriteByte(kWireMagic);
    request.WriteByte(kWireRequest);
    request.WriteUInt64(m_qwToken);
    request.WriteUInt32(seq);
    request.WriteByte(op);
    request.WriteBuffer(args);
    // Arguments that do not fit behind the 15 bytes of header (1 + 1 + 8 + 4 + 1) are refused
    // here, before anything is sent.
    if (request.Error()) {
        return kLimit;
    }
    if (!wantReply) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = m_dwServiceIP;
        to.sin_port = htons(m_wServicePort);
        const ssize_t sent = ::sendto(m_iSocket, request.Data(), size_t(request.Length()), 0,
                                      reinterpret_cast<sockaddr*>(&to), sizeof(to));
        // kOk means only that the system took the whole datagram, not that the service received
        // it.
        return sent == ssize_t(request.Length()) ? uint8(kOk) : uint8(kLimit);
    }
    if (!Exchange(request, seq, reply)) {
        GoOffline();
        throw IError(IError::kRuntimeError, "service", "the platform service did not answer");
    }
    const uint8 status = reply.ReadByte();
    if (reply.Error()) {
        throw IError(IError::kRuntimeError, "service", "malformed reply");
    }
    return status;
}

// Reads the socket, probes or resends, hands over the pushes and finally runs the completions of
// answered posts.
void zadPlatformServiceBackend::Poll(zadArray<zadPacketBuffer>& out)
{
    if (m_iSocket < 0) {
        return;
    }
    bool unused = false;
    // With no reply to wait for, this takes what has arrived and does not block.
    ReadWaiting(0, 0, nullptr, unused);
    // Has to follow the read, or an answer still lying in the socket would count as silence.
    Probe();
    for (uint32 i = 0; i < m_aPushes.Length(); ++i) {
        out.Push(m_aPushes[i]);
    }
    // Emptied before the completions run: one that makes a waiting call can queue new pushes, and
    // clearing afterwards would lose them.
    m_aPushes.Clear();
    RunAnswered();
}

// True when the system took the whole datagram. SendPostedOne ignores the result, since an
// unanswered request is sent again anyway.
bool zadPlatformServiceBackend::SendTo(const zadPacketBuffer& datagram)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = m_dwServiceIP;
    to.sin_port = htons(m_wServicePort);
    return ::sendto(m_iSocket, datagram.Data(), size_t(datagram.Length()), 0, reinterpret_cast<sockaddr*>(&to),
                    sizeof(to)) == ssize_t(datagram.Length());
}

namespace {
// What a posted request sets, for the requests that set one value: a later request of the same
// key makes an earlier one not sent yet needless. Empty for every other request.
zadStr ClientPostKey(uint8 op, const zadPacketBuffer& args)
{
    // Works on a copy, because args may belong to a queued request whose position must not move.
    zadPacketBuffer in(args);
    in.Seek(0);
    zadStr name;
    switch (op) {
    case kOpSetStat:
        // The leading letter keeps the kinds apart: a stat named "level" gives "slevel" and a
        // presence key "level" gives "plevel". A name that cannot be read gives the empty key, and
        // the request is then not joined with another.
        return PlatformWire_ReadText(in, name, zadPlatformWorld::kMaxKeyBytes) ? "s" + name : zadStr();
    case kOpSetRichPresence:
        return PlatformWire_ReadText(in, name, zadPlatformWorld::kMaxKeyBytes) ? "p" + name : zadStr();
    case kOpSetLobbyData:
    case kOpSetMemberData: {
        const uint64 lobby = in.ReadUInt64();
        if (in.Error() || !PlatformWire_ReadText(in, name, zadPlatformWorld::kMaxKeyBytes)) {
            return zadStr();
        }
        // The colon ends the lobby's digits. Without it lobby 12 with key "3x" and lobby 123 with
        // key "x" would both give "d123x"; they give "d12:3x" and "d123:x".
        return zadStr(zadStr::Format("%c%llu:", op == kOpSetLobbyData ? 'd' : 'm', (unsigned long long)lobby)) + name;
    }
    case kOpSetLobbyType: {
        const uint64 lobby = in.ReadUInt64();
        // A lobby has one type, so the lobby's id is the whole key.
        return in.Error() ? zadStr() : zadStr(zadStr::Format("t%llu", (unsigned long long)lobby));
    }
    default:
        return zadStr();
    }
}
} // namespace

// Queues a request and returns without waiting. Requests are sent and their completions run in
// posting order, but one that only replaces a value still unsent is merged into the earlier entry
// and takes up no new place.
void zadPlatformServiceBackend::Post(uint8 op, const zadPacketBuffer& args, Completion done)
{
    if (m_iSocket < 0 || m_qwToken == 0) {
        // Without a session the completion is told so directly, before Post returns, and nothing
        // is queued.
        zadPacketBuffer none(16);
        if (done) {
            done(kNotSignedIn, none);
        }
        return;
    }
    // A request not sent yet that this one makes needless takes this one's place and answer.
    const auto join = [&done](Posted& earlier) {
        if (done) {
            // Chains the two completions, the earlier one first, so that both callers hear the one
            // answer. It moves done away, which is why Post returns right after each use of join.
            earlier.done = [first = static_cast<Completion&&>(earlier.done), then = static_cast<Completion&&>(done)](
                               uint8 status, zadPacketBuffer& results) {
                if (first) {
                    first(status, results);
                }
                // The first completion may have read from the results, and the second expects them
                // from the start.
                results.Seek(0);
                then(status, results);
            };
        }
    };
    const zadStr key = ClientPostKey(op, args);
    // Goes from the newest entry back and stops at the first one already sent, whose arguments the
    // service may have acted on. Sending is in order, so the unsent entries are together at the
    // end.
    for (auto it = m_posted.rbegin(); !key.IsEmpty() && it != m_posted.rend() && it->seq == 0; ++it) {
        // A rich presence cleared later than an earlier value keeps that value from being moved.
        if (op == kOpSetRichPresence && it->op == kOpClearRichPresence) {
            break;
        }
        // The earlier entry keeps its place: with A=1 and B=2 unsent, posting A=3 leaves A=3, B=2.
        if (it->op == op && std::strcmp(ClientPostKey(it->op, it->args).c_str(), key.c_str()) == 0) {
            it->args = args;
            join(*it);
            return;
        }
    }
    // A clear right after a clear not sent yet is that one.
    if (op == kOpClearRichPresence && !m_posted.empty() && m_posted.back().op == kOpClearRichPresence &&
        m_posted.back().seq == 0) {
        join(m_posted.back());
        return;
    }
    // Merged only when the store is the last entry. A stat posted after an earlier store needs a
    // store that follows it.
    if (op == kOpStore && !m_posted.empty() && m_posted.back().op == kOpStore && m_posted.back().seq == 0) {
        join(m_posted.back());
        return;
    }
    // Tested after the merging, so a value that replaces an unsent one is still accepted when the
    // queue is full. The throw comes before the queue changes, and done is not run.
    if (int32(m_posted.size()) >= kMaxPosted) {
        throw IError(IError::kInvalidState, "service", "too many requests wait for the platform service");
    }
    Posted& posted = m_posted.emplace_back();
    posted.op = op;
    posted.args = args;
    posted.done = static_cast<Completion&&>(done);
    // This may take entries off the queue when a request does not fit, so posted must not be used
    // after it.
    SendPosted();
}

// Records the answer to a posted request and moves finished entries from the front of the queue to
// m_answered. Returns false when no request waits under seq; 0 matches none, which SendPosted uses
// to move along only the entries it refused itself.
bool zadPlatformServiceBackend::TakePostedReply(uint32 seq, uint8 status, const uint8* results, int32 length)
{
    bool taken = false;
    for (Posted& posted : m_posted) {
        // A second answer, caused by a resend, finds the entry answered or gone and changes
        // nothing.
        if (posted.seq != 0 && posted.seq == seq && !posted.answered) {
            posted.answered = true;
            posted.status = status;
            posted.results.Resize(kWireMax);
            posted.results.SetData(results, length);
            taken = true;
            break;
        }
    }
    // The answers' completions run from Poll, in the order the requests were posted.
    while (!m_posted.empty() && m_posted.front().answered) {
        // An answer that overtakes an earlier one waits in its place: if 6 is answered before 5,
        // both entries move when 5's answer comes, 5 first.
        Answered& answered = m_answered.emplace_back();
        answered.done = static_cast<Completion&&>(m_posted.front().done);
        answered.status = m_posted.front().status;
        answered.results = static_cast<zadPacketBuffer&&>(m_posted.front().results);
        m_posted.pop_front();
    }
    if (taken) {
        // An answer frees a place in flight for the next unsent request. It is done only for a
        // taken answer, because SendPosted calls back here with 0 and the two would otherwise call
        // each other without need.
        SendPosted();
    }
    return taken;
}

// Sends one queued request. The first send gives it its number and resends keep that number, so
// the answer to any copy matches. A request too large for a datagram is marked as answered with
// kLimit instead, and false tells the caller to move it along.
bool zadPlatformServiceBackend::SendPostedOne(Posted& posted, int64 now)
{
    if (posted.seq == 0) {
        posted.seq = ++m_dwSeq;
        posted.firstSentMs = now;
    }
    zadPacketBuffer request(kWireMax);
    request.WriteByte(kWireMagic);
    request.WriteByte(kWireRequest);
    request.WriteUInt64(m_qwToken);
    request.WriteUInt32(posted.seq);
    request.WriteByte(posted.op);
    request.WriteBuffer(posted.args);
    if (request.Error()) {
        posted.answered = true;
        posted.status = kLimit;
        posted.results.Clear();
        return false;
    }
    (void)SendTo(request);
    // Set even if the system did not take the datagram: the next resend makes up for it.
    posted.sentMs = now;
    // A posted request also serves as a probe, so the next separate probe is put off.
    m_iLastProbeMs = now;
    if (m_iUnansweredSinceMs == 0) {
        m_iUnansweredSinceMs = now;
    }
    return true;
}

// Sends what may go now: new requests up to kMaxInFlight, and those in flight again when they are
// due. Post, TakePostedReply, Probe and Flush all call it, so it must do no harm when called
// often.
void zadPlatformServiceBackend::SendPosted()
{
    if (m_posted.empty() || m_iSocket < 0 || m_qwToken == 0) {
        return;
    }
    const int64 now = ClientNowMs();
    bool refused = false;
    if (m_bOffline) {
        // Offline, the first request alone is the probe.
        Posted& first = m_posted.front();
        // Repeated every kProbeMs at most; the requests behind it keep their places until
        // something is heard from the service.
        if (!first.answered && (first.seq == 0 || now - first.sentMs >= kProbeMs)) {
            refused = !SendPostedOne(first, now);
        }
    } else {
        // The requests in flight go again together, in order, once the oldest is due: the last
        // copy the service runs of each is then the newest value.
        bool due = false;
        // Only the oldest unanswered request decides. This is settled before the sending loop,
        // because each send changes sentMs.
        for (const Posted& posted : m_posted) {
            if (posted.seq != 0 && !posted.answered) {
                due = now - posted.sentMs >= kResendMs;
                break;
            }
        }
        // Counts requests sent and not answered. Answered entries still held in the queue by an
        // earlier one are skipped and use up no place.
        int32 inFlight = 0;
        for (Posted& posted : m_posted) {
            if (posted.answered) {
                continue;
            }
            if (posted.seq != 0) {
                if (due) {
                    // The send stands on the left of ||, so it still happens when an earlier
                    // request was already refused.
                    refused = !SendPostedOne(posted, now) || refused;
                }
            } else if (inFlight < kMaxInFlight) {
                refused = !SendPostedOne(posted, now) || refused;
            } else {
                // Ends the loop instead of skipping the entry, so that no later request overtakes
                // an unsent one.
                break;
            }
            ++inFlight;
        }
    }
    // Done only after the loops, since it takes entries off the queue they walk over.
    if (refused) {
        (void)TakePostedReply(0, 0, nullptr, 0);
    }
}

void zadPlatformServiceBackend::RunAnswered()
{
    // A completion may post again; those answers wait for the next Poll.
    std::deque<Answered> answered;
    // The swap leaves m_answered empty, so a completion that adds to it does not disturb the loop
    // below.
    answered.swap(m_answered);
    for (Answered& a : answered) {
        if (a.done) {
            a.results.Seek(0);
            a.done(a.status, a.results);
        }
    }
}

// Blocks for up to about timeoutMs until the posted requests are answered and their completions
// have run. It gives up early when the service is offline or has stopped answering. Pushes that
// arrive meanwhile stay queued for Poll.
void zadPlatformServiceBackend::Flush(int32 timeoutMs)
{
    const int64 until = ClientNowMs() + timeoutMs;
    // An answer's completion may post again (an unlock follows its question): those go too.
    if (m_iSocket >= 0) {
        bool unused = false;
        ReadWaiting(0, 0, nullptr, unused);
    }
    RunAnswered();
    while (!m_posted.empty() && !m_bOffline && m_iSocket >= 0) {
        const int64 now = ClientNowMs();
        const int64 left = until - now;
        if (left <= 0) {
            break;
        }
        // A service that has answered nothing since the oldest request in flight first went
        // (it stopped) is not waited for any longer.
        const Posted* oldest = nullptr;
        for (const Posted& posted : m_posted) {
            if (posted.seq != 0 && !posted.answered) {
                oldest = &posted;
                break;
            }
        }
        // A reply newer than the oldest request's first send shows a live service, and the wait
        // goes on. Otherwise, for a request first sent at 1000 with the last reply at 900, the
        // wait ends once now reaches 1000 + kFlushSilenceMs.
        if (oldest != nullptr && m_iLastReplyMs <= oldest->firstSentMs &&
            now - oldest->firstSentMs >= kFlushSilenceMs) {
            break;
        }
        bool unused = false;
        SendPosted();
        // Waits no longer than one resend interval, so that the loop comes back in time to send
        // due requests again.
        pollfd fd{m_iSocket, POLLIN, 0};
        (void)::poll(&fd, 1, int(left < kResendMs ? left : kResendMs));
        ReadWaiting(0, 0, nullptr, unused);
        RunAnswered();
    }
}

// ---------------------------------------------------------------------------------------------
// The client

zadPlatformClient::zadPlatformClient(zadPlatformBackend* backend, const Options& options)
    : m_pBackend(backend), m_options(options)
{
}

// The client owns the back end it was given; deleting it closes the socket, or frees the world
// when the back end owns one.
zadPlatformClient::~zadPlatformClient()
{
    delete m_pBackend;
}

// Lets whoever set m_beforeCall act first, for instance by throwing in place of the operation.
void zadPlatformClient::Before(const char* op)
{
    if (m_beforeCall) {
        m_beforeCall(op);
    }
}

// Makes a waiting call and returns only if it succeeded: a refusal becomes an IError that names
// op, and errors thrown by the back end pass through. Callers therefore read the reply without
// looking at a status.
void zadPlatformClient::Request(const char* op, uint8 code, const zadPacketBuffer& args, zadPacketBuffer* reply)
{
    if (!m_bSignedIn) {
        throw IError(IError::kInvalidState, op, "the user is not signed in");
    }
    zadPacketBuffer scratch(kWireMax);
    // A caller that passes null cares only about success, but the back end still needs a buffer
    // for the reply.
    zadPacketBuffer& out = reply != nullptr ? *reply : scratch;
    out.Resize(kWireMax);
    const uint8 status = m_pBackend->Call(code, args, out, true);
    if (status != kOk) {
        throw IError(ClientStatusKind(status), op, ClientStatusText(status));
    }
}

// Queues a request without waiting for it. A later refusal cannot be thrown to the caller, so it
// is logged, and then still runs with the status and must check it before trusting the results.
// Only a failure to queue the request throws.
void zadPlatformClient::Post(const char* op, uint8 code, const zadPacketBuffer& args,
                             std::function<void(uint8 status, zadPacketBuffer& results)> then)
{
    if (!m_bSignedIn) {
        throw IError(IError::kInvalidState, op, "the user is not signed in");
    }
    // The name is copied, because the completion can run long after the caller's text is gone.
    m_pBackend->Post(code, args, [name = zadStr(op), then](uint8 status, zadPacketBuffer& results) {
        if (status != kOk) {
            PlatformLog("Warning: Online platform: %s was refused: %s\n", name.c_str(), ClientStatusText(status));
        }
        if (then) {
            then(status, results);
        }
    });
}

void zadPlatformClient::Init(const InitOptions& options)
{
    Before("Init");
    m_bInitialised = true;
}

void zadPlatformClient::Shutdown()
{
    Before("Shutdown");
    // What play posted goes before the program ends, while the service answers.
    m_pBackend->Flush(2000);
    m_bInitialised = false;
}

// Adds a pair of type and listener. The client does not own the listener, so it must be
// unregistered before it is deleted. A pair registered twice is kept twice and is called twice for
// each event.
void zadPlatformClient::Register(int32 type, IListener* listener)
{
    Before("Register");
    if (listener == nullptr) {
        throw IError(IError::kInvalidArgument, "Register", "null listener");
    }
    if (int32(m_aListeners.Length()) >= kMaxListeners) {
        throw IError(IError::kInvalidState, "Register", "too many listeners");
    }
    Registration r;
    r.type = type;
    r.listener = listener;
    m_aListeners.Push(r);
}

// Removes one matching pair, the oldest; a pair that is not registered is ignored.
void zadPlatformClient::Unregister(int32 type, IListener* listener)
{
    Before("Unregister");
    for (uint32 i = 0; i < m_aListeners.Length(); ++i) {
        if (m_aListeners[i].type == type && m_aListeners[i].listener == listener) {
            m_aListeners.RemoveIndex(i);
            return;
        }
    }
}

bool zadPlatformClient::IsRegistered(int32 type, IListener* listener) const
{
    for (uint32 i = 0; i < m_aListeners.Length(); ++i) {
        if (m_aListeners[i].type == type && m_aListeners[i].listener == listener) {
            return true;
        }
    }
    return false;
}

// Calls the listeners of one type from a copied list, so callbacks may register and unregister
// freely. A listener added by a callback does not hear the current event.
template <typename L, typename F>
void zadPlatformClient::Dispatch(int32 type, F call)
{
    zadArray<IListener*> targets;
    for (uint32 i = 0; i < m_aListeners.Length(); ++i) {
        if (m_aListeners[i].type == type) {
            targets.Push(m_aListeners[i].listener);
        }
    }
    for (uint32 i = 0; i < targets.Length(); ++i) {
        // A callback may unregister (and delete) a later listener.
        if (!IsRegistered(type, targets[i])) {
            continue;
        }
        // The type is just a number given at registration; an object that does not implement the
        // matching interface is passed over instead of being called wrongly.
        if (L* listener = dynamic_cast<L*>(targets[i])) {
            call(*listener);
        }
    }
}

// Decodes one event, brings the client's own state up to date and only then calls the listeners,
// so that a getter used inside a callback sees the new state. It returns false for an event that
// is malformed, of unknown type, or a packet for which the queue has no room.
bool zadPlatformClient::HandlePush(zadPacketBuffer& in)
{
    in.Seek(0);
    if (in.ReadByte() != kWireMagic || in.ReadByte() != kWirePush) {
        return false;
    }
    const uint8 type = in.ReadByte();
    if (in.Error()) {
        return false;
    }
    switch (type) {
    case kEventP2P: {
        const uint64 sender = in.ReadUInt64();
        const uint64 length = in.ReadVarInt();
        // The stated length is compared with the bytes really there before anything is allocated
        // or copied. With the queue full the packet is dropped, as a datagram may be.
        if (in.Error() || length > uint64(in.Remaining()) || int32(m_aPackets.Length()) >= kMaxQueuedPackets) {
            return false;
        }
        QueuedPacket* packet = m_aPackets.Push(QueuedPacket());
        packet->sender = sender;
        packet->bytes.Resize(int32(length) > 0 ? int32(length) : 1);
        packet->bytes.SetData(in.Data() + in.Position(), int32(length));
        return true;
    }
    case kAuth: {
        const uint8 kind = in.ReadByte();
        const uint32 reason = in.ReadUInt32();
        if (in.Error()) {
            return false;
        }
        Dispatch<IAuthListener>(kAuth, [&](IAuthListener& l) {
            // 0 is success and 1 a failure with its reason; other values are told as a lost
            // sign-in.
            if (kind == 0) {
                l.OnAuthSuccess();
            } else if (kind == 1) {
                l.OnAuthFailure(int32(reason));
            } else {
                l.OnAuthLost();
            }
        });
        return true;
    }
    case kLobbyList: {
        const uint32 count = in.ReadUInt32();
        const bool failure = in.ReadByte() != 0;
        // The ids have to be in place before the callback, which is likely to ask for each lobby
        // by index.
        if (in.Error() || !ReadListPush(in, count)) {
            return false;
        }
        Dispatch<ILobbyListListener>(kLobbyList, [&](ILobbyListListener& l) { l.OnLobbyList(count, failure); });
        return true;
    }
    case kLobbyCreated:
    case kLobbyEntered:
    case kLobbyLeft: {
        const uint64 id = in.ReadUInt64();
        const int32 result = int32(in.ReadUInt32());
        if (in.Error()) {
            return false;
        }
        // The lobby is kept before the listeners hear of it, so that a callback on creation can
        // read owner and members without a call. An entry with a result other than 0 did not take
        // place and is not kept.
        if (type == kLobbyCreated && result == 0 && id != 0) {
            KeepLobby(id, true);
        } else if (type == kLobbyEntered && result == 0 && id != 0) {
            KeepLobby(id, false);
        } else if (type == kLobbyLeft) {
            ForgetKept(id);
        }
        if (type == kLobbyCreated) {
            Dispatch<ILobbyCreatedListener>(type, [&](ILobbyCreatedListener& l) { l.OnLobbyCreated(id, result); });
        } else if (type == kLobbyEntered) {
            Dispatch<ILobbyEnteredListener>(type, [&](ILobbyEnteredListener& l) { l.OnLobbyEntered(id, result); });
        } else {
            Dispatch<ILobbyLeftListener>(type, [&](ILobbyLeftListener& l) { l.OnLobbyLeft(id, result); });
        }
        return true;
    }
    case kLobbyData: {
        const uint64 id = in.ReadUInt64();
        const uint64 member = in.ReadUInt64();
        // Stores or marks the lobby's data first, because listeners read it in their callback.
        if (in.Error() || !ReadSnapshotPush(in, id)) {
            return false;
        }
        Dispatch<ILobbyDataListener>(type, [&](ILobbyDataListener& l) { l.OnLobbyDataUpdated(id, member); });
        return true;
    }
    case kLobbyMemberState: {
        const uint64 id = in.ReadUInt64();
        const uint64 member = in.ReadUInt64();
        const int32 state = int32(in.ReadUInt32());
        if (in.Error()) {
            return false;
        }
        // Applied before the callback, so a count read there includes who came and leaves out who
        // left.
        ApplyMemberState(id, member, state);
        Dispatch<ILobbyMemberStateListener>(
            type, [&](ILobbyMemberStateListener& l) { l.OnLobbyMemberStateChanged(id, member, state); });
        return true;
    }
    case kStatsRetrieve:
    case kStatsStore: {
        const bool ok = in.ReadByte() != 0;
        const uint32 reason = in.ReadUInt32();
        if (in.Error()) {
            return false;
        }
        if (type == kStatsRetrieve) {
            Dispatch<IUserStatsAndAchievementsRetrieveListener>(type, [&](IUserStatsAndAchievementsRetrieveListener& l) {
                if (ok) {
                    l.OnUserStatsAndAchievementsRetrieveSuccess(m_qwUserId);
                } else {
                    l.OnUserStatsAndAchievementsRetrieveFailure(m_qwUserId, reason);
                }
            });
        } else {
            Dispatch<IStatsAndAchievementsStoreListener>(type, [&](IStatsAndAchievementsStoreListener& l) {
                if (ok) {
                    l.OnUserStatsAndAchievementsStoreSuccess();
                } else {
                    l.OnUserStatsAndAchievementsStoreFailure(reason);
                }
            });
        }
        return true;
    }
    case kAchievementChange: {
        zadStr id;
        if (!PlatformWire_ReadText(in, id, zadPlatformWorld::kMaxKeyBytes)) {
            return false;
        }
        Dispatch<IAchievementChangeListener>(type, [&](IAchievementChangeListener& l) { l.OnAchievementUnlocked(id.c_str()); });
        return true;
    }
    case kPersonaDataChanged: {
        const uint64 id = in.ReadUInt64();
        const uint32 mask = in.ReadUInt32();
        if (in.Error()) {
            return false;
        }
        // Bit 0 of the mask is the name. A back end that answers at once needs no asking ahead,
        // and its event goes straight to the listeners.
        if ((mask & 1u) != 0 && m_pBackend->CallsWait()) {
            // The new name is asked for; the listeners hear of the change when it comes.
            try {
                AskName(id, true);
                return true;
            } catch (const IError&) {
                // not asked: told now, the name read as before
            }
        }
        Dispatch<IPersonaDataChangedListener>(type, [&](IPersonaDataChangedListener& l) { l.OnPersonaDataChanged(id, mask); });
        return true;
    }
    case kGameJoinRequested:
    case kGameInvitationReceived: {
        const uint64 id = in.ReadUInt64();
        zadStr text;
        if (in.Error() || !PlatformWire_ReadText(in, text, zadPlatformWorld::kMaxConnectBytes)) {
            return false;
        }
        if (type == kGameJoinRequested) {
            Dispatch<IGameJoinRequestedListener>(type, [&](IGameJoinRequestedListener& l) { l.OnGameJoinRequested(id, text.c_str()); });
        } else {
            Dispatch<IGameInvitationReceivedListener>(
                type, [&](IGameInvitationReceivedListener& l) { l.OnGameInvitationReceived(id, text.c_str()); });
        }
        return true;
    }
    case kOverlayState: {
        const int32 state = int32(in.ReadUInt32());
        if (in.Error()) {
            return false;
        }
        m_iOverlayState = state;
        // Counted so that an answer to GetOverlayState asked before this event is recognised as
        // older and ignored.
        ++m_dwOverlayEvents;
        Dispatch<IOverlayInitializationStateChangeListener>(
            type, [&](IOverlayInitializationStateChangeListener& l) { l.OnOverlayStateChanged(state); });
        return true;
    }
    case kOverlayVisibility: {
        const bool visible = in.ReadByte() != 0;
        if (in.Error()) {
            return false;
        }
        m_bOverlayVisible = visible;
        ++m_dwOverlayEvents;
        Dispatch<IOverlayVisibilityChangeListener>(
            type, [&](IOverlayVisibilityChangeListener& l) { l.OnOverlayVisibilityChanged(visible); });
        return true;
    }
    default:
        return false;
    }
}

// Stores the ids of a finished lobby search. Everything known is cleared first, so after a
// malformed list GetLobbyByIndex asks the service instead of answering from an old one.
bool zadPlatformClient::ReadListPush(zadPacketBuffer& in, uint32 count)
{
    m_aListedIds.Clear();
    m_bListedKnown = false;
    // Lobby data kept from before the search is dropped along with the old list.
    m_aSnapshots.Clear();
    if (in.Remaining() == 0) {
        return true; // a list without its ids: each index is asked for
    }
    // The ids must fill the rest exactly, 8 bytes each: 3 lobbies need 24 bytes. The limit on
    // count bounds the loop, and the product is computed in 64 bits so that it cannot wrap.
    if (count > uint32(zadPlatformWorld::kMaxLobbies) || uint64(in.Remaining()) != uint64(count) * 8u) {
        return false;
    }
    for (uint32 i = 0; i < count; ++i) {
        m_aListedIds.Push(in.ReadUInt64());
    }
    m_bListedKnown = !in.Error();
    return m_bListedKnown;
}

// Takes in a lobby's data. No payload means that the data changed, a first byte of 0 that it is
// not included, and any other first byte that a count and that many key and value pairs follow.
bool zadPlatformClient::ReadSnapshotPush(zadPacketBuffer& in, uint64 lobbyId)
{
    if (in.Remaining() == 0 && m_pBackend->CallsWait()) {
        // An update: the data this client had answers the reads until the new data comes (none
        // known yet: no key), so that the readers in a frame do not wait.
        (void)StaleSnapshot(lobbyId);
        // Data asked for before this update may not hold it: asked again once that answer is in.
        if (m_aRefreshing.Contains(lobbyId) && !m_aRefreshAgain.Contains(lobbyId)) {
            m_aRefreshAgain.Push(lobbyId);
        }
        return true;
    }
    // Dropped before parsing, so a malformed push leaves no data for the lobby, and the next read
    // goes to the service.
    ForgetSnapshot(lobbyId);
    if (in.Remaining() == 0 || in.ReadByte() == 0) {
        return !in.Error(); // an update, or data too large to carry: the reads ask the service
    }
    const uint64 count = in.ReadVarInt();
    if (in.Error() || count > uint64(zadPlatformWorld::kMaxLobbyKeys)) {
        return false;
    }
    // Built on the side and stored only when complete; a pair that cannot be read never leaves
    // half a lobby behind.
    LobbySnapshot snapshot;
    snapshot.id = lobbyId;
    for (uint64 i = 0; i < count; ++i) {
        zadStr key;
        zadStr value;
        if (!PlatformWire_ReadText(in, key, zadPlatformWorld::kMaxKeyBytes) ||
            !PlatformWire_ReadText(in, value, zadPlatformWorld::kMaxValueBytes)) {
            return false;
        }
        snapshot.keys.Push(key);
        snapshot.values.Push(value);
    }
    // When full, the entry stored longest ago makes room.
    if (int32(m_aSnapshots.Length()) >= zadPlatformWorld::kMaxLobbies) {
        m_aSnapshots.RemoveIndex(0);
    }
    m_aSnapshots.Push(snapshot);
    return true;
}

// Marks the lobby's data as out of date, adding an empty entry when there is none; an empty one
// answers reads with "no such key". The reference points into m_aSnapshots and holds only until
// that array changes.
zadPlatformClient::LobbySnapshot& zadPlatformClient::StaleSnapshot(uint64 lobbyId)
{
    for (uint32 i = 0; i < m_aSnapshots.Length(); ++i) {
        if (m_aSnapshots[i].id == lobbyId) {
            m_aSnapshots[i].stale = true;
            return m_aSnapshots[i];
        }
    }
    if (int32(m_aSnapshots.Length()) >= zadPlatformWorld::kMaxLobbies) {
        m_aSnapshots.RemoveIndex(0);
    }
    LobbySnapshot* snapshot = m_aSnapshots.Push(LobbySnapshot());
    snapshot->id = lobbyId;
    snapshot->stale = true;
    return *snapshot;
}

// Stops at the first match, since both places that add a snapshot make sure that the lobby has no
// other.
void zadPlatformClient::ForgetSnapshot(uint64 lobbyId)
{
    for (uint32 i = 0; i < m_aSnapshots.Length(); ++i) {
        if (m_aSnapshots[i].id == lobbyId) {
            m_aSnapshots.RemoveIndex(i);
            return;
        }
    }
}

// The regular pump for events: deferred events first, then fresh ones, then names that have
// arrived. It has to be called regularly, because the back end's probing and resending run from
// here too.
void zadPlatformClient::ProcessData()
{
    Before("ProcessData");
    // Events that arrived while the network read its packets come first, in order.
    zadArray<zadPacketBuffer> deferred;
    // Copied and cleared before handling: a callback that looks for packets can defer more events,
    // which then wait for the next call.
    for (uint32 i = 0; i < m_aDeferred.Length(); ++i) {
        deferred.Push(m_aDeferred[i]);
    }
    m_aDeferred.Clear();
    for (uint32 i = 0; i < deferred.Length(); ++i) {
        (void)HandlePush(deferred[i]);
    }
    m_aPolled.Clear();
    // Poll may also run completions of posted requests before it returns, so those take effect
    // ahead of the events handled below.
    m_pBackend->Poll(m_aPolled);
    for (uint32 i = 0; i < m_aPolled.Length(); ++i) {
        (void)HandlePush(m_aPolled[i]);
    }
    m_aPolled.Clear();
    // Names that came since are changes of those users' names to the persona listeners.
    zadArray<uint64> arrived;
    // Filled by the completions of AskName. It is copied because a listener's own calls can poll
    // and add more.
    for (uint32 i = 0; i < m_aNamesArrived.Length(); ++i) {
        arrived.Push(m_aNamesArrived[i]);
    }
    m_aNamesArrived.Clear();
    for (uint32 i = 0; i < arrived.Length(); ++i) {
        const uint64 id = arrived[i];
        Dispatch<IPersonaDataChangedListener>(kPersonaDataChanged,
                                              [&](IPersonaDataChangedListener& l) { l.OnPersonaDataChanged(id, 1u); });
    }
}

// Returns the entry for a user, or null for an unknown user without make, for id 0, and for a
// table full of users still waited for. Adding or removing users moves entries, so keep the id
// rather than the pointer across calls.
zadPlatformClient::KnownUser* zadPlatformClient::FindUser(uint64 userId, bool make)
{
    for (uint32 i = 0; i < m_aUsers.Length(); ++i) {
        if (m_aUsers[i].id == userId) {
            return &m_aUsers[i];
        }
    }
    if (!make || userId == 0) {
        return nullptr;
    }
    if (int32(m_aUsers.Length()) >= kMaxKnownUsers) {
        // The oldest user nobody waits for makes room.
        for (uint32 i = 0; i < m_aUsers.Length(); ++i) {
            // A user with a question under way is spared, because the completion needs the entry
            // to store the answer and clear the flag.
            if (!m_aUsers[i].askingName && !m_aUsers[i].askingAvatar) {
                m_aUsers.RemoveIndex(i);
                break;
            }
        }
        if (int32(m_aUsers.Length()) >= kMaxKnownUsers) {
            return nullptr;
        }
    }
    KnownUser* user = m_aUsers.Push(KnownUser());
    user->id = userId;
    return user;
}

// Asks for a user's name without waiting, with one question at a time for each user. With tell the
// persona listeners hear of the answer from ProcessData; without it the name is only kept for
// later reads.
void zadPlatformClient::AskName(uint64 userId, bool tell)
{
    KnownUser* user = FindUser(userId, true);
    if (user == nullptr) {
        return;
    }
    // Merged before the test below, so that a question already under way also tells when this
    // caller wants it.
    user->tellName = user->tellName || tell;
    if (user->askingName) {
        return;
    }
    // Set before posting, because a completion that runs inside Post would otherwise be followed
    // by the flag and leave it set for good.
    user->askingName = true;
    zadPacketBuffer args;
    args.WriteUInt64(userId);
    try {
        Post("GetFriendPersonaNameCopy", kOpPersonaName, args, [this, userId](uint8 status, zadPacketBuffer& results) {
            // Looked up again by id: entries may have moved or gone between question and answer.
            KnownUser* answered = FindUser(userId, false);
            if (answered == nullptr) {
                return;
            }
            answered->askingName = false;
            zadStr name;
            if (status == kOk && PlatformWire_ReadText(results, name, zadPlatformWorld::kMaxNameBytes)) {
                answered->name = name;
            }
            // A refusal is not asked again until the name changes.
            answered->nameKnown = true;
            if (answered->tellName) {
                answered->tellName = false;
                // Only noted here, each user once. The listeners are told from ProcessData, since
                // this completion can also run while flushing or looking for packets.
                if (m_aNamesArrived.Length() < uint32(kMaxKnownUsers) && !m_aNamesArrived.Contains(userId)) {
                    m_aNamesArrived.Push(userId);
                }
            }
        });
    } catch (...) {
        // The question did not go out, so the flag is taken back; otherwise this user's name would
        // never be asked for again.
        if (KnownUser* failed = FindUser(userId, false)) {
            failed->askingName = false;
        }
        throw;
    }
}

zadPlatformClient::KeptLobby* zadPlatformClient::FindKept(uint64 lobbyId)
{
    for (uint32 i = 0; i < m_aKept.Length(); ++i) {
        if (m_aKept[i].id == lobbyId) {
            return &m_aKept[i];
        }
    }
    return nullptr;
}

// A lobby's details if they can be given without a call. Null sends the caller to Info; this
// covers a lobby that was entered but whose details have not come yet.
const zadPlatformClient::KeptLobby* zadPlatformClient::KnownKept(uint64 lobbyId)
{
    if (!m_bSignedIn || !m_pBackend->CallsWait()) {
        return nullptr;
    }
    const KeptLobby* kept = FindKept(lobbyId);
    return kept != nullptr && kept->known ? kept : nullptr;
}

// Keeps owner and members of a lobby this user is in, so the member getters need no round trip in
// every frame. It applies only to a back end whose calls wait; with the other, asking is cheap
// enough.
void zadPlatformClient::KeepLobby(uint64 lobbyId, bool created)
{
    if (!m_pBackend->CallsWait()) {
        return;
    }
    KeptLobby* kept = FindKept(lobbyId);
    if (kept == nullptr) {
        // At most 16 lobbies are kept, and the oldest entry goes first; its getters then ask the
        // service again.
        if (m_aKept.Length() >= 16u) {
            m_aKept.RemoveIndex(0);
        }
        kept = m_aKept.Push(KeptLobby());
        kept->id = lobbyId;
    }
    if (created) {
        // A lobby this user made holds this user alone, as its owner.
        kept->owner = m_qwUserId;
        // The number last given to CreateLobby, clamped to kMaxMembers; the answer below replaces
        // it.
        kept->maxMembers = m_dwAskedMaxMembers > uint32(zadPlatformWorld::kMaxMembers)
                               ? uint32(zadPlatformWorld::kMaxMembers)
                               : m_dwAskedMaxMembers;
        kept->members.Clear();
        kept->members.Push(m_qwUserId);
        // Usable at once for a created lobby, without waiting for the details asked for next.
        kept->known = true;
    }
    // Who is in it is asked once, without waiting; the member events keep it from then on.
    zadPacketBuffer args;
    args.WriteUInt64(lobbyId);
    PLATFORM_GUARD(return, {
        Post("LobbyInfo", kOpLobbyInfo, args, [this, lobbyId](uint8 status, zadPacketBuffer& results) {
            // The lobby may have been left or dropped since the question, so it is found again by
            // id and the answer is ignored if it is gone.
            KeptLobby* answered = FindKept(lobbyId);
            const uint64 owner = results.ReadUInt64();
            const uint32 max = results.ReadByte();
            const uint32 count = results.ReadByte();
            zadArray<uint64> members;
            // Bounded by kMaxMembers as well as by the count that was sent.
            for (uint32 i = 0; i < count && i < uint32(zadPlatformWorld::kMaxMembers); ++i) {
                members.Push(results.ReadUInt64());
            }
            // The fields were read without checks, so this decides whether they count. On a
            // refusal, a short answer or owner 0 the entry stays as it was.
            if (answered == nullptr || status != kOk || results.Error() || owner == 0) {
                return;
            }
            answered->owner = owner;
            answered->maxMembers = max;
            answered->members = members;
            answered->known = true;
            for (uint32 i = 0; i < members.Length(); ++i) {
                const KnownUser* user = FindUser(members[i], false);
                // This user's own name comes from the options, so only the others are asked for,
                // ahead of the first time they are shown.
                if (members[i] != m_qwUserId && (user == nullptr || !user->nameKnown)) {
                    PLATFORM_GUARD((void)0, { AskName(members[i], false); });
                }
            }
        });
    });
}

// Applies a member event to a kept lobby: state 1 adds the member, state 2 removes one, and other
// values change nothing. Events for a lobby that is not kept are ignored.
void zadPlatformClient::ApplyMemberState(uint64 lobbyId, uint64 memberId, int32 state)
{
    KeptLobby* kept = FindKept(lobbyId);
    if (kept == nullptr || memberId == 0) {
        return;
    }
    if (state == 1) {
        // The details may already list someone whose arrival is told only now; adding that member
        // again would make the count wrong.
        if (!kept->members.Contains(memberId) && int32(kept->members.Length()) < zadPlatformWorld::kMaxMembers) {
            kept->members.Push(memberId);
        }
        // The name of who came is wanted soon (the join messages name the player).
        const KnownUser* user = FindUser(memberId, false);
        if (user == nullptr || !user->nameKnown) {
            PLATFORM_GUARD((void)0, { AskName(memberId, false); });
        }
        return;
    }
    if (state != 2) {
        return;
    }
    // When this user left, nothing more will be heard of the lobby, so the whole entry goes.
    if (memberId == m_qwUserId) {
        ForgetKept(lobbyId);
        return;
    }
    // Removed before a new owner is picked, or the one who left could be chosen again. With nobody
    // remaining the owner becomes 0.
    kept->members.Remove(memberId);
    // The platform gives the lobby of an owner who left to the first member.
    if (kept->owner == memberId) {
        kept->owner = kept->members.Length() > 0 ? kept->members[0] : 0;
    }
}

void zadPlatformClient::ForgetKept(uint64 lobbyId)
{
    for (uint32 i = 0; i < m_aKept.Length(); ++i) {
        if (m_aKept[i].id == lobbyId) {
            m_aKept.RemoveIndex(i);
            return;
        }
    }
}

// Asks for a lobby's data without waiting. The completion stores nothing: the data itself comes as
// a lobby data event, and until then reads use the stale snapshot.
void zadPlatformClient::RefreshLobbyData(uint64 lobbyId)
{
    if (m_aRefreshing.Contains(lobbyId)) {
        return; // asked already
    }
    // With too many questions under way this one is skipped. The snapshot stays stale, so a later
    // read tries again.
    if (int32(m_aRefreshing.Length()) >= kMaxRefreshing) {
        return;
    }
    zadPacketBuffer args;
    args.WriteUInt64(lobbyId);
    // Entered before posting, since a completion that runs inside Post has to find it there to
    // remove it.
    m_aRefreshing.Push(lobbyId);
    try {
        Post("RequestLobbyData", kOpRequestLobbyData, args, [this, lobbyId](uint8 status, zadPacketBuffer& results) {
            // Taken off first, otherwise the repeated question below would return as already
            // asked.
            m_aRefreshing.Remove(lobbyId);
            if (m_aRefreshAgain.Contains(lobbyId)) {
                m_aRefreshAgain.Remove(lobbyId);
                PLATFORM_GUARD((void)0, { RefreshLobbyData(lobbyId); });
            }
        });
    } catch (...) {
        // Nothing was posted, so no completion will remove the entry; left in, it would block
        // later refreshes of this lobby.
        m_aRefreshing.Remove(lobbyId);
        throw;
    }
}

// Connects the user named in the options and blocks until that is decided. A failed connection is
// told to the auth listeners and not thrown. Success is not told here: OnAuthSuccess follows from
// an auth event handled in ProcessData.
void zadPlatformClient::SignIn(uint32 first, uint32 second)
{
    Before("SignIn");
    int32 reason = 0;
    uint64 id = 0;
    if (!m_pBackend->Connect(m_options.userName.c_str(), id, reason)) {
        m_bSignedIn = false;
        Dispatch<IAuthListener>(kAuth, [&](IAuthListener& l) { l.OnAuthFailure(reason); });
        return;
    }
    // Has to be set before the request below, which throws while the user is not signed in.
    m_bSignedIn = true;
    m_qwUserId = id;
    zadPacketBuffer args;
    Request("SignIn", kOpSignIn, args, nullptr);
}

// The name comes from the options, without a call, and is empty before sign-in. The pointer is
// into a member and holds until the next call.
const char* zadPlatformClient::GetPersonaName()
{
    Before("GetPersonaName");
    m_sPersonaName = m_bSignedIn ? m_options.userName : zadStr();
    return m_sPersonaName.c_str();
}

void zadPlatformClient::GetPersonaNameCopy(char* buffer, uint32 capacity)
{
    ClientCopyOut(zadStr(GetPersonaName()), buffer, capacity);
}

// With a back end whose calls wait, an unknown name gives an empty text now and a persona change
// event later, so callers should read it again on that event. With the other the name is fetched
// directly, and a refusal throws.
void zadPlatformClient::GetFriendPersonaNameCopy(uint64 userId, char* buffer, uint32 capacity)
{
    Before("GetFriendPersonaNameCopy");
    if (m_pBackend->CallsWait()) {
        // The name the platform last gave; an unknown one is asked for and told when it comes.
        const KnownUser* known = FindUser(userId, false);
        if (known == nullptr || !known->nameKnown) {
            AskName(userId, true);
            // Looked up anew, because AskName may have added the entry or moved others, which
            // makes the earlier pointer unusable.
            known = FindUser(userId, false);
        }
        ClientCopyOut(known != nullptr && known->nameKnown ? known->name : zadStr(), buffer, capacity);
        return;
    }
    zadPacketBuffer args;
    args.WriteUInt64(userId);
    zadPacketBuffer reply(kWireMax);
    Request("GetFriendPersonaNameCopy", kOpPersonaName, args, &reply);
    zadStr name;
    (void)PlatformWire_ReadText(reply, name, zadPlatformWorld::kMaxNameBytes);
    ClientCopyOut(name, buffer, capacity);
}

// Posted: it returns before the platform has seen the value, and a refusal shows only in the log.
// While it is unsent, a later value for the same key replaces it.
void zadPlatformClient::SetRichPresence(const char* key, const char* value)
{
    Before("SetRichPresence");
    zadPacketBuffer args(kWireMax);
    args.WriteString(zadStr(key));
    args.WriteString(zadStr(value));
    Post("SetRichPresence", kOpSetRichPresence, args);
}

void zadPlatformClient::ClearRichPresence()
{
    Before("ClearRichPresence");
    zadPacketBuffer args;
    Post("ClearRichPresence", kOpClearRichPresence, args);
}

void zadPlatformClient::ShowOverlayInviteDialog(const char* connectionText)
{
    Before("ShowOverlayInviteDialog");
    zadPacketBuffer args(kWireMax);
    args.WriteString(zadStr(connectionText));
    Post("ShowOverlayInviteDialog", kOpInviteDialog, args);
}

// Writes width * height * 4 bytes of picture. It returns false, leaving width and height
// untouched, when there is no picture yet, when buffer is null or when capacity is too small.
bool zadPlatformClient::GetAvatarRGBA(uint64 userId, uint8* buffer, uint32 capacity, uint32& width, uint32& height)
{
    Before("GetAvatarRGBA");
    zadPacketBuffer args;
    args.WriteUInt64(userId);
    if (m_pBackend->CallsWait()) {
        // The picture the platform last gave; each question asks for it again without waiting.
        KnownUser* user = FindUser(userId, true);
        // No entry is made when the table is full of users waited for; the call then ends with
        // false below.
        if (user != nullptr && !user->askingAvatar) {
            user->askingAvatar = true;
            try {
                Post("GetAvatarRGBA", kOpAvatar, args, [this, userId](uint8 status, zadPacketBuffer& results) {
                    KnownUser* answered = FindUser(userId, false);
                    if (answered == nullptr) {
                        return;
                    }
                    answered->askingAvatar = false;
                    const uint32 w = results.ReadByte();
                    const uint32 h = results.ReadByte();
                    // Each side is one byte on the wire, so the product cannot overflow: the
                    // largest accepted, 254 by 254, gives 258064 bytes. A side of 0 or 255 is
                    // refused.
                    const uint32 bytes = w * h * 4u;
                    if (status != kOk || results.Error() || w == 0 || h == 0 || w > 254 || h > 254 ||
                        uint32(results.Remaining()) < bytes) {
                        return;
                    }
                    // Reached only with a complete new picture, so the old one survives a refusal
                    // or a short answer.
                    answered->avatar.Clear();
                    std::memcpy(answered->avatar.PushSlots(bytes), results.Data() + results.Position(), bytes);
                    answered->avatarWidth = w;
                    answered->avatarHeight = h;
                });
            } catch (...) {
                if (KnownUser* failed = FindUser(userId, false)) {
                    failed->askingAvatar = false;
                }
                throw;
            }
        }
        // The pointer from above is not reused: posting may run the completion or change the
        // table.
        const KnownUser* known = FindUser(userId, false);
        // A width of 0 marks a user whose picture has not arrived.
        if (known == nullptr || known->avatarWidth == 0) {
            return false;
        }
        const uint32 bytes = known->avatarWidth * known->avatarHeight * 4u;
        if (buffer == nullptr || capacity < bytes) {
            return false;
        }
        std::memcpy(buffer, known->avatar.Data(), bytes);
        width = known->avatarWidth;
        height = known->avatarHeight;
        return true;
    }
    zadPacketBuffer reply(kWireMax);
    Request("GetAvatarRGBA", kOpAvatar, args, &reply);
    const uint32 w = reply.ReadByte();
    const uint32 h = reply.ReadByte();
    const uint32 bytes = w * h * 4u;
    if (reply.Error() || w == 0 || h == 0 || w > 254 || h > 254 || uint32(reply.Remaining()) < bytes ||
        buffer == nullptr || capacity < bytes) {
        return false;
    }
    std::memcpy(buffer, reply.Data() + reply.Position(), bytes);
    width = w;
    height = h;
    return true;
}

// Asks for a new lobby and waits only for the request to be accepted. The lobby's id comes later
// with the lobby created event.
void zadPlatformClient::CreateLobby(int32 type, uint32 maxMembers, bool joinable, int32 topology)
{
    Before("CreateLobby");
    zadPacketBuffer args;
    args.WriteUInt32(uint32(type));
    args.WriteUInt32(maxMembers);
    args.WriteByte(joinable ? 1 : 0);
    args.WriteUInt32(uint32(topology));
    // Remembered for KeepLobby, because the created event does not carry the number.
    m_dwAskedMaxMembers = maxMembers;
    Request("CreateLobby", kOpCreateLobby, args, nullptr);
}

// Drops what was kept of the lobby before asking, so nothing from an earlier stay answers reads.
// Details are kept again when the entered event arrives.
void zadPlatformClient::JoinLobby(uint64 lobbyId)
{
    Before("JoinLobby");
    ForgetSnapshot(lobbyId);
    ForgetKept(lobbyId);
    zadPacketBuffer args;
    args.WriteUInt64(lobbyId);
    Request("JoinLobby", kOpJoinLobby, args, nullptr);
}

void zadPlatformClient::LeaveLobby(uint64 lobbyId)
{
    Before("LeaveLobby");
    ForgetSnapshot(lobbyId);
    ForgetKept(lobbyId);
    zadPacketBuffer args;
    args.WriteUInt64(lobbyId);
    Request("LeaveLobby", kOpLeaveLobby, args, nullptr);
}

// Of several unsent types for the same lobby only the newest is sent, in the place of the first.
void zadPlatformClient::SetLobbyType(uint64 lobbyId, int32 type)
{
    Before("SetLobbyType");
    zadPacketBuffer args;
    args.WriteUInt64(lobbyId);
    args.WriteUInt32(uint32(type));
    Post("SetLobbyType", kOpSetLobbyType, args);
}

// Filters are collected here and go out with the next RequestLobbyList; nothing is sent now.
void zadPlatformClient::AddRequestLobbyListNumericalFilter(const char* key, int32 value, int32 comparison)
{
    Before("AddRequestLobbyListNumericalFilter");
    if (int32(m_aFilters.Length()) >= zadPlatformWorld::kMaxFilters) {
        throw IError(IError::kInvalidArgument, "AddRequestLobbyListNumericalFilter", "too many filters");
    }
    zadPacketBuffer filter(256);
    filter.WriteString(zadStr(key));
    filter.WriteUInt32(uint32(value));
    filter.WriteByte(uint8(comparison));
    m_aFilters.Push(filter);
}

void zadPlatformClient::RequestLobbyList(bool allowFull)
{
    Before("RequestLobbyList");
    zadPacketBuffer args(kWireMax);
    args.WriteByte(allowFull ? 1 : 0);
    args.WriteByte(uint8(m_aFilters.Length()));
    for (uint32 i = 0; i < m_aFilters.Length(); ++i) {
        args.WriteBuffer(m_aFilters[i]);
    }
    // Filters apply to one search. They are cleared before the request, so a request that throws
    // does not leave them for the next search.
    m_aFilters.Clear();
    // The old ids no longer answer GetLobbyByIndex; until the new list arrives, that call asks the
    // service.
    m_bListedKnown = false;
    Request("RequestLobbyList", kOpRequestLobbyList, args, nullptr);
}

// Answers from the last list's ids when they came with it, otherwise with a waiting call. An index
// past the end of the known ids gives 0.
uint64 zadPlatformClient::GetLobbyByIndex(uint32 index)
{
    Before("GetLobbyByIndex");
    if (m_bSignedIn && m_bListedKnown) {
        return index < m_aListedIds.Length() ? m_aListedIds[index] : 0;
    }
    zadPacketBuffer args;
    args.WriteUInt32(index);
    zadPacketBuffer reply(kWireMax);
    Request("GetLobbyByIndex", kOpLobbyByIndex, args, &reply);
    const uint64 id = reply.ReadUInt64();
    return reply.Error() ? 0 : id;
}

// The caller's own request, which waits for acceptance and throws on refusal. It does not go
// through m_aRefreshing, which tracks only the questions raised by stale reads.
void zadPlatformClient::RequestLobbyData(uint64 lobbyId)
{
    Before("RequestLobbyData");
    zadPacketBuffer args;
    args.WriteUInt64(lobbyId);
    Request("RequestLobbyData", kOpRequestLobbyData, args, nullptr);
}

// Shared by the lobby and member data reads: the reply is a byte telling whether the key exists,
// followed by the value. If the value cannot be read the buffer becomes an empty text, so it never
// keeps old contents.
bool zadPlatformClient::CopyText(const zadPacketBuffer& args, uint8 op, const char* name, char* buffer, uint32 capacity)
{
    zadPacketBuffer reply(kWireMax);
    Request(name, op, args, &reply);
    const bool has = reply.ReadByte() != 0;
    zadStr value;
    if (!PlatformWire_ReadText(reply, value, zadPlatformWorld::kMaxValueBytes)) {
        ClientCopyOut(zadStr(), buffer, capacity);
        return false;
    }
    ClientCopyOut(value, buffer, capacity);
    return has;
}

// A lobby with a snapshot is answered from it without waiting; only a lobby without one costs a
// round trip.
bool zadPlatformClient::GetLobbyDataCopy(uint64 lobbyId, const char* key, char* buffer, uint32 capacity)
{
    Before("GetLobbyDataCopy");
    // Without sign-in the snapshots are passed over and the request at the end throws.
    for (uint32 i = 0; m_bSignedIn && i < m_aSnapshots.Length(); ++i) {
        if (m_aSnapshots[i].id != lobbyId) {
            continue;
        }
        const LobbySnapshot& snapshot = m_aSnapshots[i];
        // The old value is still returned in this call. The refresh only makes a later read newer,
        // so a reader in a frame does not block.
        if (snapshot.stale) {
            RefreshLobbyData(lobbyId);
        }
        for (uint32 k = 0; k < snapshot.keys.Length(); ++k) {
            if (std::strcmp(snapshot.keys[k].c_str(), key != nullptr ? key : "") == 0) {
                ClientCopyOut(snapshot.values[k], buffer, capacity);
                return true;
            }
        }
        // A snapshot holds all keys known for the lobby, so a missing key is answered here and not
        // asked for.
        ClientCopyOut(zadStr(), buffer, capacity);
        return false;
    }
    zadPacketBuffer args(256);
    args.WriteUInt64(lobbyId);
    args.WriteString(zadStr(key));
    return CopyText(args, kOpGetLobbyData, "GetLobbyDataCopy", buffer, capacity);
}

// Posts the value. With a back end whose calls wait, the value is also written into the local
// snapshot, so that a read right after the set returns it although the service has not answered.
void zadPlatformClient::SetLobbyData(uint64 lobbyId, const char* key, const char* value)
{
    Before("SetLobbyData");
    if (m_pBackend->CallsWait()) {
        // The lobby's reads answer with the value set from now on, until the lobby's new data.
        LobbySnapshot& snapshot = StaleSnapshot(lobbyId);
        const zadStr k(key);
        const zadStr v(value != nullptr ? value : "");
        bool found = false;
        for (uint32 i = 0; i < snapshot.keys.Length() && !found; ++i) {
            if (std::strcmp(snapshot.keys[i].c_str(), k.c_str()) == 0) {
                snapshot.values[i] = v;
                found = true;
            }
        }
        // A new key is added only while there is room and never with an empty name. The request
        // below goes out in either case, and the service decides.
        if (!found && !k.IsEmpty() && int32(snapshot.keys.Length()) < zadPlatformWorld::kMaxLobbyKeys) {
            snapshot.keys.Push(k);
            snapshot.values.Push(v);
        }
    } else {
        // This back end answers reads directly, so dropping the snapshot is enough to make the
        // next read see the change.
        ForgetSnapshot(lobbyId);
    }
    zadPacketBuffer args(kWireMax);
    args.WriteUInt64(lobbyId);
    args.WriteString(zadStr(key));
    args.WriteString(zadStr(value));
    Post("SetLobbyData", kOpSetLobbyData, args, [this, lobbyId](uint8 status, zadPacketBuffer&) {
        // A refused value is not the lobby's: its next read asks for the lobby's data.
        for (uint32 i = 0; status != kOk && i < m_aSnapshots.Length(); ++i) {
            if (m_aSnapshots[i].id == lobbyId) {
                m_aSnapshots[i].stale = true;
            }
        }
    });
}

// Member data has no local copy, so unlike lobby data nothing is updated here.
void zadPlatformClient::SetLobbyMemberData(uint64 lobbyId, const char* key, const char* value)
{
    Before("SetLobbyMemberData");
    zadPacketBuffer args(kWireMax);
    args.WriteUInt64(lobbyId);
    args.WriteString(zadStr(key));
    args.WriteString(zadStr(value));
    Post("SetLobbyMemberData", kOpSetMemberData, args);
}

// Makes a waiting call each time; avoid it in code that runs for every frame.
bool zadPlatformClient::GetLobbyMemberDataCopy(uint64 lobbyId, uint64 memberId, const char* key, char* buffer,
                                               uint32 capacity)
{
    Before("GetLobbyMemberDataCopy");
    zadPacketBuffer args(256);
    args.WriteUInt64(lobbyId);
    args.WriteUInt64(memberId);
    args.WriteString(zadStr(key));
    return CopyText(args, kOpGetMemberData, "GetLobbyMemberDataCopy", buffer, capacity);
}

// Fetches owner, member limit and member list with a waiting call, for lobbies that are not kept.
// False means that the reply was too short; out may then be partly filled and must not be used.
bool zadPlatformClient::Info(uint64 lobbyId, LobbyInfo& out)
{
    zadPacketBuffer args;
    args.WriteUInt64(lobbyId);
    zadPacketBuffer reply(kWireMax);
    Request("LobbyInfo", kOpLobbyInfo, args, &reply);
    out.owner = reply.ReadUInt64();
    out.maxMembers = reply.ReadByte();
    const uint32 count = reply.ReadByte();
    out.members.Clear();
    for (uint32 i = 0; i < count && i < uint32(zadPlatformWorld::kMaxMembers); ++i) {
        out.members.Push(reply.ReadUInt64());
    }
    return !reply.Error();
}

// Answered from the kept lobby when possible, like the other member getters below; otherwise by a
// waiting call, with 0 when the reply cannot be read.
uint32 zadPlatformClient::GetNumLobbyMembers(uint64 lobbyId)
{
    Before("GetNumLobbyMembers");
    if (const KeptLobby* kept = KnownKept(lobbyId)) {
        return kept->members.Length();
    }
    LobbyInfo info;
    return Info(lobbyId, info) ? info.members.Length() : 0;
}

uint32 zadPlatformClient::GetMaxNumLobbyMembers(uint64 lobbyId)
{
    Before("GetMaxNumLobbyMembers");
    if (const KeptLobby* kept = KnownKept(lobbyId)) {
        return kept->maxMembers;
    }
    LobbyInfo info;
    return Info(lobbyId, info) ? info.maxMembers : 0;
}

// An index past the end throws on both paths, where the count and owner getters return 0, so
// callers should take the bound from GetNumLobbyMembers.
uint64 zadPlatformClient::GetLobbyMemberByIndex(uint64 lobbyId, uint32 index)
{
    Before("GetLobbyMemberByIndex");
    if (const KeptLobby* kept = KnownKept(lobbyId)) {
        if (index >= kept->members.Length()) {
            throw IError(IError::kInvalidArgument, "GetLobbyMemberByIndex", "no member at that index");
        }
        return kept->members[index];
    }
    LobbyInfo info;
    if (!Info(lobbyId, info) || index >= info.members.Length()) {
        throw IError(IError::kInvalidArgument, "GetLobbyMemberByIndex", "no member at that index");
    }
    return info.members[index];
}

uint64 zadPlatformClient::GetLobbyOwner(uint64 lobbyId)
{
    Before("GetLobbyOwner");
    if (const KeptLobby* kept = KnownKept(lobbyId)) {
        return kept->owner;
    }
    LobbyInfo info;
    return Info(lobbyId, info) ? info.owner : 0;
}

// Waits for the request to be accepted; the outcome comes later through the stats retrieve
// listeners.
void zadPlatformClient::RequestUserStatsAndAchievements()
{
    Before("RequestUserStatsAndAchievements");
    zadPacketBuffer args;
    Request("RequestUserStatsAndAchievements", kOpRequestStats, args, nullptr);
}

// Waits for the value. A refusal throws, while a reply that is too short gives 0.
int32 zadPlatformClient::GetStatInt(const char* name)
{
    Before("GetStatInt");
    zadPacketBuffer args(256);
    args.WriteString(zadStr(name));
    zadPacketBuffer reply(kWireMax);
    Request("GetStatInt", kOpGetStat, args, &reply);
    const int32 value = int32(reply.ReadUInt32());
    return reply.Error() ? 0 : value;
}

// The value travels as 32 unsigned bits and is cast back on reading: -1 goes out as 0xFFFFFFFF and
// is read as -1.
void zadPlatformClient::SetStatInt(const char* name, int32 value)
{
    Before("SetStatInt");
    zadPacketBuffer args(256);
    args.WriteString(zadStr(name));
    args.WriteUInt32(uint32(value));
    Post("SetStatInt", kOpSetStat, args);
}

// GetStatInt without the wait. On a refusal or a short answer done gets known = false and 0. With
// the in-process back end done runs before this returns; without sign-in it throws and done is not
// run.
void zadPlatformClient::RequestStatInt(const char* name, std::function<void(bool known, int32 value)> done)
{
    Before("GetStatInt");
    zadPacketBuffer args(256);
    args.WriteString(zadStr(name));
    Post("GetStatInt", kOpGetStat, args, [done](uint8 status, zadPacketBuffer& results) {
        const int32 value = int32(results.ReadUInt32());
        const bool known = status == kOk && !results.Error();
        if (done) {
            done(known, known ? value : 0);
        }
    });
}

// GetAchievement without the wait; unlocked can be true only when known is, so a failure never
// looks like an unlocked achievement.
void zadPlatformClient::RequestAchievement(const char* id, std::function<void(bool known, bool unlocked)> done)
{
    Before("GetAchievement");
    zadPacketBuffer args(256);
    args.WriteString(zadStr(id));
    Post("GetAchievement", kOpGetAchievement, args, [done](uint8 status, zadPacketBuffer& results) {
        const bool unlocked = results.ReadByte() == 1;
        const bool known = status == kOk && !results.Error();
        if (done) {
            done(known, known && unlocked);
        }
    });
}

bool zadPlatformClient::GetAchievement(const char* id)
{
    Before("GetAchievement");
    zadPacketBuffer args(256);
    args.WriteString(zadStr(id));
    zadPacketBuffer reply(kWireMax);
    Request("GetAchievement", kOpGetAchievement, args, &reply);
    // Error() is evaluated after the read, so an empty reply counts as locked.
    return reply.ReadByte() == 1 && !reply.Error();
}

void zadPlatformClient::SetAchievement(const char* id)
{
    Before("SetAchievement");
    zadPacketBuffer args(256);
    args.WriteString(zadStr(id));
    Post("SetAchievement", kOpSetAchievement, args);
}

void zadPlatformClient::ClearAchievement(const char* id)
{
    Before("ClearAchievement");
    zadPacketBuffer args(256);
    args.WriteString(zadStr(id));
    Post("ClearAchievement", kOpClearAchievement, args);
}

// Stores posted one after another while unsent become a single request. The result is told through
// the stats store listeners.
void zadPlatformClient::StoreStatsAndAchievements()
{
    Before("StoreStatsAndAchievements");
    zadPacketBuffer args;
    Post("StoreStatsAndAchievements", kOpStore, args);
}

// Waits for the title; the returned pointer is into m_sTitle and holds until the next call.
const char* zadPlatformClient::GetAchievementDisplayName(const char* id)
{
    Before("GetAchievementDisplayName");
    zadPacketBuffer args(256);
    args.WriteString(zadStr(id));
    zadPacketBuffer reply(kWireMax);
    Request("GetAchievementDisplayName", kOpAchievementTitle, args, &reply);
    if (!PlatformWire_ReadText(reply, m_sTitle, zadPlatformWorld::kMaxValueBytes)) {
        m_sTitle.Clear();
    }
    m_sTitle = PlatformWire_Clean(m_sTitle.c_str(), zadPlatformWorld::kMaxValueBytes);
    return m_sTitle.c_str();
}

// Fetches the overlay's state the first time it is wanted; without sign-in it does nothing and a
// later call tries again.
void zadPlatformClient::KnowOverlay()
{
    // Asked once after sign-in, also when the question fails (the events keep it from then on).
    if (m_bOverlayKnown || !m_bSignedIn) {
        return;
    }
    m_bOverlayKnown = true;
    zadPacketBuffer args;
    if (m_pBackend->CallsWait()) {
        // Asked without waiting; an overlay event that comes first is newer than the answer.
        const uint32 events = m_dwOverlayEvents;
        Post("GetOverlayState", kOpOverlay, args, [this, events](uint8 status, zadPacketBuffer& results) {
            const int32 state = int32(results.ReadUInt32());
            const bool visible = results.ReadByte() == 1;
            // If an event raised the counter, say from 4 to 5, since the question was asked, the
            // answer is older than the state already stored and is dropped.
            if (status == kOk && !results.Error() && events == m_dwOverlayEvents) {
                m_iOverlayState = state;
                m_bOverlayVisible = visible;
            }
        });
        return;
    }
    zadPacketBuffer reply(kWireMax);
    Request("GetOverlayState", kOpOverlay, args, &reply);
    const int32 state = int32(reply.ReadUInt32());
    const bool visible = reply.ReadByte() == 1;
    if (!reply.Error()) {
        m_iOverlayState = state;
        m_bOverlayVisible = visible;
    }
}

// With a back end whose calls wait, the first call returns the initial value, because the answer
// is still on its way.
int32 zadPlatformClient::GetOverlayState()
{
    Before("GetOverlayState");
    KnowOverlay();
    return m_iOverlayState;
}

bool zadPlatformClient::IsOverlayVisible()
{
    Before("IsOverlayVisible");
    KnowOverlay();
    return m_bOverlayVisible;
}

// Sends one packet without waiting for an answer. True means that the back end passed it on, not
// that the other user received it.
bool zadPlatformClient::SendP2PPacket(uint64 userId, const void* data, uint32 length, int32 sendType, uint8 channel)
{
    Before("SendP2PPacket");
    // The platform refuses more than kMaxP2PBytes (the service drops them).
    if (!m_bSignedIn || channel != 0 || length == 0 || length > uint32(kWireMax - 64) || data == nullptr) {
        return false;
    }
    // The limit of kWireMax - 64 bytes leaves room for the request's header, the user id and the
    // length beside the data.
    zadPacketBuffer args(kWireMax);
    args.WriteUInt64(userId);
    args.WriteVarInt(length);
    args.WriteBytes(data, int32(length));
    zadPacketBuffer reply(64);
    return m_pBackend->Call(kOpSendP2P, args, reply, false) == kOk;
}

// Tells whether a packet waits and how large the next one is, so the caller can provide a buffer
// before ReadP2PPacket. The back end is polled only when the queue is empty.
bool zadPlatformClient::IsP2PPacketAvailable(uint32& size, uint8 channel)
{
    Before("IsP2PPacketAvailable");
    if (channel != 0) {
        return false;
    }
    if (m_aPackets.Length() == 0) {
        // Relayed packets are taken now; listener events wait for the next ProcessData, so that
        // callbacks run only there.
        m_aPolled.Clear();
        // Polling reads the socket and may run completions of posted requests here, outside
        // ProcessData.
        m_pBackend->Poll(m_aPolled);
        for (uint32 i = 0; i < m_aPolled.Length(); ++i) {
            zadPacketBuffer& push = m_aPolled[i];
            // The event type is the third byte, after the magic and the push kind; the length is
            // tested before it is read.
            const bool relayed = push.Length() >= 3 && push.Data()[2] == kEventP2P;
            if (relayed) {
                (void)HandlePush(push);
            } else if (int32(m_aDeferred.Length()) < kMaxDeferred) {
                // Kept in order of arrival. Beyond kMaxDeferred events are dropped, so ProcessData
                // has to be called now and then.
                m_aDeferred.Push(push);
            }
        }
        m_aPolled.Clear();
    }
    if (m_aPackets.Length() == 0) {
        return false;
    }
    size = uint32(m_aPackets[0].bytes.Length());
    return true;
}

// Takes the oldest packet. It does not poll, so packets become visible through
// IsP2PPacketAvailable or ProcessData first.
bool zadPlatformClient::ReadP2PPacket(void* buffer, uint32 capacity, uint32& length, uint64& sender, uint8 channel)
{
    Before("ReadP2PPacket");
    if (channel != 0 || m_aPackets.Length() == 0) {
        return false;
    }
    const QueuedPacket& packet = m_aPackets[0];
    const uint32 size = uint32(packet.bytes.Length());
    // A packet that does not fit is thrown away; left in front it would block all the packets
    // behind it.
    if (size > capacity || buffer == nullptr) {
        m_aPackets.RemoveIndex(0);
        return false;
    }
    std::memcpy(buffer, packet.bytes.Data(), size);
    length = size;
    // Read before the removal, because packet refers into the array.
    sender = packet.sender;
    m_aPackets.RemoveIndex(0);
    return true;
}

// Builds the client with a service back end when an address is given, and otherwise with a world
// inside this process. The caller owns the result, and deleting it frees back end and world as
// well.
zadPlatformSDK::IPlatform* PlatformSDK_Create(const char* serviceAddress, const char* userName, const char* statePath)
{
    zadPlatformClient::Options options;
    options.userName = userName != nullptr ? userName : "";
    if (serviceAddress != nullptr && serviceAddress[0] != '\0') {
        return new zadPlatformClient(new zadPlatformServiceBackend(serviceAddress), options);
    }
    // Without a service there are no other users to reach, so these features are reported as off.
    options.online = false;
    options.matchmaking = false;
    options.networking = false;
    zadPlatformWorld* world = new zadPlatformWorld();
    if (statePath != nullptr && statePath[0] != '\0') {
        (void)world->Load(statePath);
    }
    // The world is handed over with true, and changes are saved to the same path it was loaded
    // from.
    return new zadPlatformClient(new zadPlatformWorldBackend(*world, statePath, true), options);
}

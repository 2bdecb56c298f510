/*
 * Runs the player's lobby, a lobby browser and a peer-to-peer packet transport on top of the
 * platform SDK. Matchmaking requests go out through IMatchmaking, and their results come back
 * later through listener objects that forward to the object that made them, so Init must run
 * before a lobby is created, joined or listed. The lobby goes from STATE_UNINITED through creating
 * or joining to STATE_INLOBBY or a failed state, and cleanUp takes it back to the start.
 * Invitations end as a pending join in zad::cLobbyJoinListener, not in a direct join. The browser
 * first receives lobby ids and then fills in each entry as its data arrives; that same data event
 * also renames the joined lobby.
 */
#include "social/socialPlatform.h"

#include "platform/platformApp.h"
#include "social/platform/platformWorld.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

using namespace zadPlatformSDK;

namespace {

IPlatform* LobbySDK()
{
    return zad::cPlatformSDK;
}

// Null both when there is no SDK and when the SDK has no matchmaking interface, so callers need to
// test only this one pointer.
IMatchmaking* LobbyMatchmaking()
{
    return LobbySDK() != nullptr ? LobbySDK()->Matchmaking() : nullptr;
}

// The tests run left to right and stop at the first that fails, so a missing SDK or user interface
// counts as not signed in.
bool LobbySignedIn()
{
    IPlatform* sdk = LobbySDK();
    return sdk != nullptr && sdk->User() != nullptr && sdk->User()->SignedIn();
}

// Gives null when zad::cLobby is null or holds another implementation; OnLobbyData relies on that
// to skip the joined lobby.
zadSocialLobbyPlatform* LobbyPlatform()
{
    return dynamic_cast<zadSocialLobbyPlatform*>(zad::cLobby);
}

// This listener and the next override nothing, so leaving a lobby or a change of member state
// alters no lobby state here.
struct LobbyLeftListener final : ILobbyLeftListener {};
struct LobbyMemberStateListener final : ILobbyMemberStateListener {};

// Passes false for joinRequest, so the invitation is only stored until the player accepts it. The
// owner is a plain pointer that this object does not own.
struct LobbyInvitationListener final : IGameInvitationReceivedListener {
    explicit LobbyInvitationListener(zadSocialLobbyPlatform* owner) : m_pOwner(owner) {}
    void OnGameInvitationReceived(uint64 userId, const char* text) override { m_pOwner->OnInvitation(userId, text, false); }
    zadSocialLobbyPlatform* m_pOwner;
};

// Passes true for joinRequest: the user has already chosen to join, so OnInvitation may set the
// pending join at once.
struct LobbyJoinRequestListener final : IGameJoinRequestedListener {
    explicit LobbyJoinRequestListener(zadSocialLobbyPlatform* owner) : m_pOwner(owner) {}
    void OnGameJoinRequested(uint64 userId, const char* text) override { m_pOwner->OnInvitation(userId, text, true); }
    zadSocialLobbyPlatform* m_pOwner;
};

// Drops the member id, so a change to one member's data is handled like a change to the lobby's
// own data.
struct LobbyDataListener final : ILobbyDataListener {
    explicit LobbyDataListener(zadSocialLobbyMgrPlatform* owner) : m_pOwner(owner) {}
    void OnLobbyDataUpdated(uint64 lobbyId, uint64 memberId) override { m_pOwner->OnLobbyData(lobbyId); }
    zadSocialLobbyMgrPlatform* m_pOwner;
};

struct LobbyListListener final : ILobbyListListener {
    explicit LobbyListListener(zadSocialLobbyMgrPlatform* owner) : m_pOwner(owner) {}
    void OnLobbyList(uint32 count, bool failure) override { m_pOwner->OnLobbyList(count, failure); }
    zadSocialLobbyMgrPlatform* m_pOwner;
};

// The lobby id of a connection text: the digits from its first decimal digit on; 0 when it has
// none or they overflow 64 bits.
uint64 LobbyIdOfText(const char* text)
{
    const char* p = text;
    // For "+connect_lobby 42" this skips the 15 characters before the 4. A sign is skipped as
    // well, so strtoull never sees a minus, which it would accept and wrap round.
    while (*p != '\0' && (*p < '0' || *p > '9')) {
        ++p;
    }
    if (*p == '\0') {
        return 0;
    }
    // strtoull sets errno on overflow but does not reset it on success, so an old ERANGE would
    // make a good id look bad.
    errno = 0;
    char* end = nullptr;
    const unsigned long long id = std::strtoull(p, &end, 10);
    // On overflow strtoull returns the largest 64-bit value, which would otherwise pass as a real
    // lobby id.
    if (errno == ERANGE) {
        return 0;
    }
    return uint64(id);
}

// Text that does not start with a number gives 0, so an empty or missing value reads as 0; "12abc"
// gives 12.
int32 LobbyTextInt(const char* text)
{
    return int32(std::strtol(text, nullptr, 10));
}

} // namespace

// Lets through one creation result per request. CreateNew sets m_bInRequest, and a callback that
// comes while it is false is logged and dropped.
struct zadSocialLobbyPlatform::CreatedListener final : ILobbyCreatedListener {
    explicit CreatedListener(zadSocialLobbyPlatform* owner) : m_pOwner(owner) {}
    void OnLobbyCreated(uint64 lobbyId, int32 result) override
    {
        if (!m_bInRequest) {
            PlatformLog("Unexpected LobbyCreatedListener callback (not in request)\n");
            return;
        }
        // Cleared before forwarding, so a second callback for the same request stops at the check
        // above.
        m_bInRequest = false;
        m_pOwner->OnCreated(lobbyId, result);
    }
    zadSocialLobbyPlatform* m_pOwner;
    bool m_bInRequest = false;
};

// Works like CreatedListener, but for JoinNew. Creating a lobby can raise the entered event too;
// the flag is false then, so OnCreated alone handles that case.
struct zadSocialLobbyPlatform::EnteredListener final : ILobbyEnteredListener {
    explicit EnteredListener(zadSocialLobbyPlatform* owner) : m_pOwner(owner) {}
    void OnLobbyEntered(uint64 lobbyId, int32 result) override
    {
        if (!m_bInRequest) {
            PlatformLog("Ignoring LobbyEnteredListener callback (not in request) - not an error if creating\n");
            return;
        }
        m_bInRequest = false;
        m_pOwner->OnEntered(lobbyId, result);
    }
    zadSocialLobbyPlatform* m_pOwner;
    bool m_bInRequest = false;
};

zadSocialLobbyPlatform::~zadSocialLobbyPlatform() = default;

// Keeps the two id fields equal. The methods here test m_qwLobbyId, where 0 means there is no
// lobby, so change the id through this method only.
void zadSocialLobbyPlatform::SetLobbyID(uint64 id)
{
    m_qwId = id;
    m_qwLobbyId = id;
}

// Makes only the listeners that are still null, so a repeated call does not replace existing ones
// and tries again for those that could not be made before.
void zadSocialLobbyPlatform::Init()
{
    if (m_pCreatedListener == nullptr) {
        m_pCreatedListener = PlatformMakeListener<CreatedListener>(kLobbyCreated, this);
    }
    if (m_pEnteredListener == nullptr) {
        m_pEnteredListener = PlatformMakeListener<EnteredListener>(kLobbyEntered, this);
    }
    if (m_pLeftListener == nullptr) {
        m_pLeftListener = PlatformMakeListener<LobbyLeftListener>(kLobbyLeft);
    }
    if (m_pMemberStateListener == nullptr) {
        m_pMemberStateListener = PlatformMakeListener<LobbyMemberStateListener>(kLobbyMemberState);
    }
    if (m_pJoinRequestListener == nullptr) {
        m_pJoinRequestListener = PlatformMakeListener<LobbyJoinRequestListener>(kGameJoinRequested, this);
    }
    if (m_pInvitationListener == nullptr) {
        m_pInvitationListener = PlatformMakeListener<LobbyInvitationListener>(kGameInvitationReceived, this);
    }
}

// Leaves the lobby first, then lets go of the listeners. Several of them hold a plain pointer to
// this object, so they must be released before it is destroyed.
void zadSocialLobbyPlatform::Shutdown()
{
    leave();
    PlatformReleaseListener(m_pCreatedListener, kLobbyCreated);
    PlatformReleaseListener(m_pEnteredListener, kLobbyEntered);
    PlatformReleaseListener(m_pLeftListener, kLobbyLeft);
    PlatformReleaseListener(m_pMemberStateListener, kLobbyMemberState);
    PlatformReleaseListener(m_pJoinRequestListener, kGameJoinRequested);
    PlatformReleaseListener(m_pInvitationListener, kGameInvitationReceived);
}

// Translates the game's privacy number into the platform's lobby type, as the two orders differ: 0
// becomes 2, 2 becomes 3 and 3 becomes 0. An unknown number is treated like 0.
int32 zadSocialLobbyPlatform::TypeOfPrivacy(int32 privacy)
{
    switch (privacy) {
    case 0:
        return 2;
    case 1:
        return 1;
    case 2:
        return 3;
    case 3:
        return 0;
    default:
        return 2;
    }
}

// Ends a creation attempt from CreateNew, either on a failed check or as the failure action of its
// guard. Clearing the flag makes the listener ignore a result that still arrives for the abandoned
// request.
void zadSocialLobbyPlatform::CreateFailed()
{
    m_iState = STATE_CREATEFAILED;
    if (m_pCreatedListener != nullptr) {
        m_pCreatedListener->m_bInRequest = false;
    }
    PlatformLog("Lobby create failed, invoked error handler\n");
}

// Counterpart of CreateFailed for JoinNew: a late entered event is ignored once the flag is
// cleared.
void zadSocialLobbyPlatform::JoinFailed()
{
    m_iState = STATE_JOINFAILED;
    if (m_pEnteredListener != nullptr) {
        m_pEnteredListener->m_bInRequest = false;
    }
    PlatformLog("Lobby join failed, invoked error handler.\n");
}

// Only starts the creation; the new id and the move to STATE_INLOBBY come later through OnCreated.
// The state shows whether the start failed, as nothing is returned.
void zadSocialLobbyPlatform::CreateNew(int32 privacy)
{
    // A call in the wrong state leaves the state alone, so a running request or a current lobby is
    // not disturbed. The later checks do end in STATE_CREATEFAILED.
    if (m_iState != STATE_UNINITED) {
        PlatformLog("zadSocialLobbyPlatform::CreateNew: cannot create (not in STATE_UNINITED)\n");
        return;
    }
    if (m_pCreatedListener == nullptr) {
        m_iState = STATE_CREATEFAILED;
        PlatformLog("zadSocialLobbyPlatform::CreateNew: cannot create (invalid LobbyCreatedListener)\n");
        return;
    }
    // This can be true in STATE_UNINITED because cleanUp resets the state but not the flag.
    // CreateFailed then clears the flag, so the older request's answer is ignored.
    if (m_pCreatedListener->m_bInRequest) {
        PlatformLog("zadSocialLobbyPlatform::CreateNew: cannot create (already in request)\n");
        CreateFailed();
        return;
    }
    // State and flag are set before the SDK is called, because both OnLobbyCreated and OnCreated
    // check them and would drop a result that came during the call.
    m_iState = STATE_CREATING;
    m_pCreatedListener->m_bInRequest = true;
    // Keeps the game's own number for GetPrivacy; the platform is given the translated one.
    m_iPrivacy = privacy;
    PLATFORM_GUARD(CreateFailed(), {
        IMatchmaking* matchmaking = LobbyMatchmaking();
        if (matchmaking == nullptr) {
            PlatformLog("zadSocialLobbyPlatform::ImplCreateNew: invalid Matchmaking() interface\n");
            CreateFailed();
            return;
        }
        if (!LobbySignedIn()) {
            PlatformLog("zadSocialLobbyPlatform::ImplCreateNew: user is not signed in\n");
            CreateFailed();
            return;
        }
        matchmaking->CreateLobby(TypeOfPrivacy(privacy), 16, true, 2);
        PlatformLog("Creating new lobby\n");
    });
}

// Starts a join whose result arrives through OnEntered. It follows the same steps as CreateNew,
// with the entered listener and its flag.
void zadSocialLobbyPlatform::JoinNew(uint64 lobbyId)
{
    if (m_iState != STATE_UNINITED) {
        PlatformLog("zadSocialLobbyPlatform::JoinNew: cannot join (already in a lobby?)\n");
        return;
    }
    // 0 stands for no lobby throughout, and it is also what LobbyIdOfText gives for text without a
    // usable id.
    if (lobbyId == 0) {
        PlatformLog("zadSocialLobbyPlatform::JoinNew: cannot join (invalid lobby id %llu)\n", 0ull);
        m_iState = STATE_JOINFAILED;
        return;
    }
    if (m_pEnteredListener == nullptr) {
        PlatformLog("zadSocialLobbyPlatform::JoinNew: cannot join (invalid LobbyEnteredListener instance)\n");
        m_iState = STATE_JOINFAILED;
        return;
    }
    if (m_pEnteredListener->m_bInRequest) {
        PlatformLog("zadSocialLobbyPlatform::JoinNew: cannot join (already in a join request)\n");
        JoinFailed();
        return;
    }
    // As in CreateNew, both must be set before JoinLobby so that an early answer is accepted.
    m_iState = STATE_JOINING;
    m_pEnteredListener->m_bInRequest = true;
    PLATFORM_GUARD(JoinFailed(), {
        IMatchmaking* matchmaking = LobbyMatchmaking();
        if (matchmaking == nullptr) {
            PlatformLog("zadSocialLobbyPlatform::ImplJoinNew: invalid Matchmaking() interface\n");
            JoinFailed();
            return;
        }
        if (!LobbySignedIn()) {
            PlatformLog("zadSocialLobbyPlatform::ImplJoinNew: user is not signed in\n");
            JoinFailed();
            return;
        }
        matchmaking->JoinLobby(lobbyId);
        PlatformLog("Joining lobby %llu\n", (unsigned long long)lobbyId);
    });
}

// Takes the result passed on by CreatedListener. The state is checked again here because cleanUp
// may have reset it while the request was still open.
void zadSocialLobbyPlatform::OnCreated(uint64 lobbyId, int32 result)
{
    if (m_iState != STATE_CREATING) {
        PlatformLog("Unexpected LobbyCreatedListener callback (not in STATE_CREATING)\n");
        return;
    }
    // Success needs both a zero result and a real id; a zero result with id 0 is handled as a
    // failure below.
    if (result == 0 && lobbyId != 0) {
        // Must come before setLobbyName, which writes to the lobby named by m_qwLobbyId.
        SetLobbyID(lobbyId);
        m_iState = STATE_INLOBBY;
        PlatformLog("Successfully created lobby %llu\n", (unsigned long long)lobbyId);
        setLobbyName();
    } else if (result == 0) {
        m_iState = STATE_CREATEFAILED;
        PlatformLog("Lobby creation failed due to invalid lobby ID\n");
    } else if (result == 1) {
        m_iState = STATE_CREATEFAILED;
        PlatformLog("Lobby creation failed due to negative API result\n");
    }
    // Runs after success and failure alike, since the published connect text follows whatever
    // m_qwLobbyId now holds.
    UpdateRichPresence();
}

// Takes the result of a join. No lobby name is set here: it belongs to the lobby's data and
// arrives through OnLobbyDataUpdated.
void zadSocialLobbyPlatform::OnEntered(uint64 lobbyId, int32 result)
{
    if (m_iState != STATE_JOINING) {
        PlatformLog("Unexpected LobbyEnteredListener callback (not in STATE_JOINING)\n");
        return;
    }
    if (result != 0) {
        m_iState = STATE_JOINFAILED;
        const char* text = result == 1   ? "Lobby does not exist"
                           : result == 2 ? "Lobby is full"
                           : result == 3 ? "Generic lobby error"
                                         : "Unknown error code";
        PlatformLog("Lobby join failed: %s (%d)\n", text, result);
    } else if (lobbyId != 0) {
        SetLobbyID(lobbyId);
        m_iState = STATE_INLOBBY;
        PlatformLog("Successfully joined lobby %llu\n", (unsigned long long)lobbyId);
    } else {
        m_iState = STATE_JOINFAILED;
        PlatformLog("Lobby join failed due to invalid lobby ID\n");
    }
    UpdateRichPresence();
}

// Publishes the text that lets friends join. For lobby 42 it is "+connect_lobby 42", from which
// LobbyIdOfText gets 42 back, so nothing placed before the id may contain a digit.
void zadSocialLobbyPlatform::UpdateRichPresence()
{
    char text[128];
    if (m_qwLobbyId != 0) {
        std::snprintf(text, sizeof(text), "+connect_lobby %llu", (unsigned long long)m_qwLobbyId);
    } else {
        // Without a lobby an empty text is sent, so that a connect text published earlier does not
        // remain.
        text[0] = '\0';
    }
    PLATFORM_GUARD(return, {
        if (LobbySDK() != nullptr && LobbySDK()->Friends() != nullptr) {
            LobbySDK()->Friends()->SetRichPresence("connect", text);
            PlatformLog("Set rich presence connect string to '%s'\n", text);
        }
    });
}

// Only the lobby's owner may change the type, and only once the lobby is entered; other calls are
// silently ignored.
void zadSocialLobbyPlatform::SetPrivacy(int32 privacy)
{
    if (m_iState != STATE_INLOBBY || m_qwLobbyId == 0 || !userIsOwner()) {
        return;
    }
    m_iPrivacy = privacy;
    PLATFORM_GUARD(return, {
        if (IMatchmaking* matchmaking = LobbyMatchmaking()) {
            matchmaking->SetLobbyType(m_qwLobbyId, TypeOfPrivacy(privacy));
        }
    });
}

// Outside a lobby the answer is 3, whatever was last stored in m_iPrivacy.
int32 zadSocialLobbyPlatform::GetPrivacy()
{
    return m_iState == STATE_INLOBBY && m_qwLobbyId != 0 ? m_iPrivacy : 3;
}

// Opens the platform's invite dialog with the same text format as UpdateRichPresence, so both ways
// of joining are read by the same parser. Change the two together.
void zadSocialLobbyPlatform::invite()
{
    if (m_qwLobbyId == 0) {
        return;
    }
    char text[128];
    std::snprintf(text, sizeof(text), "+connect_lobby %llu", (unsigned long long)m_qwLobbyId);
    PLATFORM_GUARD(return, {
        if (LobbySDK() != nullptr && LobbySDK()->Friends() != nullptr) {
            LobbySDK()->Friends()->ShowOverlayInviteDialog(text);
        }
    });
}

// Leaves on the platform first and resets the local state last, because LeaveLobby needs the id
// that cleanUp sets to 0. Without a lobby it does nothing.
void zadSocialLobbyPlatform::leave()
{
    if (m_qwLobbyId == 0) {
        return;
    }
    const uint64 id = m_qwLobbyId;
    // The failure action does nothing instead of returning, so an SDK failure here cannot stop the
    // presence from being cleared or cleanUp from running.
    PLATFORM_GUARD((void)0, {
        if (IMatchmaking* matchmaking = LobbyMatchmaking()) {
            matchmaking->LeaveLobby(id);
            PlatformLog("Left lobby %llu\n", (unsigned long long)id);
        }
    });
    PLATFORM_GUARD((void)0, {
        if (LobbySDK() != nullptr && LobbySDK()->Friends() != nullptr) {
            LobbySDK()->Friends()->ClearRichPresence();
            PlatformLog("Cleared rich presence\n");
        }
    });
    cleanUp();
}

// Resets the local side only and does not tell the platform to leave; leave does that first. Back
// in STATE_UNINITED, a lobby can be created or joined again and invitations are accepted.
void zadSocialLobbyPlatform::cleanUp()
{
    SetLobbyID(0);
    m_iState = STATE_UNINITED;
    m_sName.Clear();
    PLATFORM_GUARD(return, {
        if (LobbySDK() != nullptr && LobbySDK()->Friends() != nullptr) {
            LobbySDK()->Friends()->SetRichPresence("connect", "");
        }
    });
}

// Asks the platform each time. No lobby, no interface and a failed call all give 0, so a loop over
// the members simply does not run.
int32 zadSocialLobbyPlatform::getNumMembers()
{
    if (m_qwLobbyId == 0) {
        return 0;
    }
    PLATFORM_GUARD(return 0, {
        IMatchmaking* matchmaking = LobbyMatchmaking();
        return matchmaking != nullptr ? int32(matchmaking->GetNumLobbyMembers(m_qwLobbyId)) : 0;
    });
    return 0;
}

// Compares with the owner the platform reports at this moment, not a stored one, so a change of
// owner shows at the next call.
bool zadSocialLobbyPlatform::userIsOwner()
{
    return m_qwLobbyId != 0 && getOwner() == *zadPlatformUser::GetLocalUserID();
}

uint64 zadSocialLobbyPlatform::getOwner()
{
    if (m_qwLobbyId == 0) {
        return 0;
    }
    PLATFORM_GUARD(return 0, {
        IMatchmaking* matchmaking = LobbyMatchmaking();
        return matchmaking != nullptr ? matchmaking->GetLobbyOwner(m_qwLobbyId) : 0;
    });
    return 0;
}

// Returns the shared buffer m_memberData, which the next call overwrites, so copy the text before
// reading another member. The result is never null: no lobby, member 0 or a failure gives an empty
// string.
const char* zadSocialLobbyPlatform::ReadMemberData(uint64 member, const char* key)
{
    m_memberData[0] = '\0';
    if (m_qwLobbyId == 0 || member == 0) {
        return m_memberData;
    }
    PLATFORM_GUARD(m_memberData[0] = '\0', {
        if (IMatchmaking* matchmaking = LobbyMatchmaking()) {
            matchmaking->GetLobbyMemberDataCopy(m_qwLobbyId, member, key, m_memberData, kDataBytes);
            // Makes sure the text ends inside the buffer even if the copied value filled all of
            // it.
            m_memberData[kDataBytes - 1] = '\0';
        }
    });
    return m_memberData;
}

// A player who has not set the value reads as an empty string, which becomes 0 and so not ready.
bool zadSocialLobbyPlatform::getReadyState()
{
    return LobbyTextInt(ReadMemberData(*zadPlatformUser::GetLocalUserID(), "ready")) != 0;
}

// Stores the local user's own value as "1" or "0", the form that getReadyState and getUserReadyAt
// turn back into a number.
void zadSocialLobbyPlatform::setReadyState(bool ready)
{
    if (m_qwLobbyId == 0) {
        return;
    }
    PLATFORM_GUARD(return, {
        if (IMatchmaking* matchmaking = LobbyMatchmaking()) {
            PlatformLog("Setting local user lobby data key '%s' to '%s'\n", "ready", ready ? "1" : "0");
            matchmaking->SetLobbyMemberData(m_qwLobbyId, "ready", ready ? "1" : "0");
        }
    });
}

// The key must stay the same as in getTeamAt, which reads the choice back for each member.
void zadSocialLobbyPlatform::setTeam(const char* team)
{
    if (m_qwLobbyId == 0 || team == nullptr) {
        return;
    }
    PLATFORM_GUARD(return, {
        if (IMatchmaking* matchmaking = LobbyMatchmaking()) {
            PlatformLog("Setting local user lobby data key '%s' to '%s'\n", "ctcteam",
                        PlatformWire_Clean(team, 255).c_str());
            matchmaking->SetLobbyMemberData(m_qwLobbyId, "ctcteam", team);
        }
    });
}

void zadSocialLobbyPlatform::setGameStatusInt(const char* key, int32 value)
{
    // The longest value, -2147483648, takes 11 characters and the terminator, so 16 bytes are
    // enough.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    setGameStatus(key, text);
}

// Writes data of the lobby as a whole, unlike setReadyState and setTeam, which write data of one
// member. A null key or value is ignored.
void zadSocialLobbyPlatform::setGameStatus(const char* key, const char* value)
{
    if (m_qwLobbyId == 0 || key == nullptr || value == nullptr) {
        return;
    }
    PLATFORM_GUARD(return, {
        if (IMatchmaking* matchmaking = LobbyMatchmaking()) {
            matchmaking->SetLobbyData(m_qwLobbyId, key, value);
        }
    });
}

// Falls back to "Player" when there is no lobby, the id is 0 or the name is still unknown, so the
// result is never empty.
zadStr zadSocialLobbyPlatform::getUserName(uint64 userId)
{
    zadStr name;
    if (m_qwLobbyId != 0 && userId != 0) {
        name = zadPlatformUser::GetRemoteUserName(userId);
    }
    if (name.IsEmpty()) {
        name = "Player";
    }
    return name;
}

uint64 zadSocialLobbyPlatform::getUserIDAt(int32 index)
{
    // Negative indexes must be stopped before the cast to uint32, where -1 would become
    // 4294967295.
    if (m_qwLobbyId == 0 || index < 0) {
        return 0;
    }
    PLATFORM_GUARD(return 0, {
        IMatchmaking* matchmaking = LobbyMatchmaking();
        return matchmaking != nullptr ? matchmaking->GetLobbyMemberByIndex(m_qwLobbyId, uint32(index)) : 0;
    });
    return 0;
}

// The pointer refers to m_sNameAt and holds only until the next call. With no member at the index
// the text is empty, not "Player" as in getUserName.
const char* zadSocialLobbyPlatform::getUserNameAt(int32 index)
{
    const uint64 id = getUserIDAt(index);
    m_sNameAt = id != 0 ? zadStr(zadPlatformUser::GetRemoteUserName(id)) : zadStr();
    return m_sNameAt.c_str();
}

// An index without a member gives id 0, for which ReadMemberData returns an empty string, so the
// answer is false.
bool zadSocialLobbyPlatform::getUserReadyAt(int32 index)
{
    return LobbyTextInt(ReadMemberData(getUserIDAt(index), "ready")) != 0;
}

// Gives "Auto" when no team is set. Otherwise the result points into m_memberData, so the teams of
// two members cannot be held at once without copying the first.
const char* zadSocialLobbyPlatform::getTeamAt(int32 index)
{
    const char* team = ReadMemberData(getUserIDAt(index), "ctcteam");
    return team[0] != '\0' ? team : "Auto";
}

// Searches the members one by one through the platform. Rejecting 0 first matters because
// getUserIDAt returns 0 for a failed lookup, which would otherwise count as a match.
bool zadSocialLobbyPlatform::isMember(uint64 userId)
{
    if (userId == 0) {
        return false;
    }
    const int32 count = getNumMembers();
    for (int32 i = 0; i < count; ++i) {
        if (getUserIDAt(i) == userId) {
            return true;
        }
    }
    return false;
}

// Names a newly created lobby after the signed-in user. Names that do not fit are cut to 255
// characters by snprintf.
void zadSocialLobbyPlatform::setLobbyName()
{
    IMatchmaking* matchmaking = LobbyMatchmaking();
    if (matchmaking == nullptr) {
        PlatformLog("Invalid Matchmaking interface\n");
        return;
    }
    char text[256];
    std::snprintf(text, sizeof(text), "%s's lobby", zad::cSocialSignIn->GetUserName(0).c_str());
    // Kept locally at once, so the name is there without waiting for the platform to report the
    // data back.
    m_sName = text;
    PLATFORM_GUARD(return, {
        matchmaking->SetLobbyData(m_qwLobbyId, "name", text);
        PlatformLog("Set lobby %llu name to '%s'\n", (unsigned long long)m_qwLobbyId, text);
    });
}

const char* zadSocialLobbyPlatform::getLocalUserName()
{
    return zadPlatformUser::GetLocalUserName();
}

// Called by the browser's OnLobbyData for each data event, so events for lobbies other than the
// joined one must be filtered out here.
void zadSocialLobbyPlatform::OnLobbyDataUpdated(uint64 lobbyId)
{
    if (m_iState != STATE_INLOBBY || lobbyId != m_qwLobbyId) {
        return;
    }
    PLATFORM_GUARD(return, {
        if (IMatchmaking* matchmaking = LobbyMatchmaking()) {
            char text[256];
            text[0] = '\0';
            // A name the platform does not know yet (its data is on the way) leaves the last one.
            if (!matchmaking->GetLobbyDataCopy(lobbyId, "name", text, sizeof(text))) {
                return;
            }
            m_sName = PlatformWire_Clean(text, 255);
            PlatformLog("Updated name of joined lobby to '%s'\n", m_sName.c_str());
        }
    });
}

// Handles both invitations and join requests. It works only in STATE_UNINITED, so whatever arrives
// during or after a create or join is logged and dropped. m_qwInviterId and m_sConnectText hold
// values only while it runs.
void zadSocialLobbyPlatform::OnInvitation(uint64 userId, const char* text, bool joinRequest)
{
    const char* kind = joinRequest ? "GameJoinRequestedListener" : "GameInvitationReceivedListener";
    if (m_iState != STATE_UNINITED) {
        PlatformLog("Unexpected %s callback (out of STATE_UNINITED)\n", kind);
        return;
    }
    if (m_bCallbackBusy) {
        PlatformLog("Warning: re-entrant callback detected in %s\n", kind);
        return;
    }
    const zadStr clean = PlatformWire_Clean(text, zadPlatformWorld::kMaxConnectBytes);
    // Guards against a second callback arriving while this one is still working. No return may be
    // added before the flag is cleared below, or all later invitations would be refused.
    m_bCallbackBusy = true;
    m_qwInviterId = userId;
    m_sConnectText = clean;
    const uint64 lobbyId = LobbyIdOfText(clean.c_str());
    if (joinRequest) {
        // The user asked the platform to join: the request is taken at once while enabled.
        if (zad::cLobbyJoinListener->IsEnabled() && lobbyId != 0) {
            // Only records the join; JoinNew is not called from inside the platform's callback.
            zad::cLobbyJoinListener->m_bPending = true;
            zad::cLobbyJoinListener->m_qwLobbyId = lobbyId;
        }
        PlatformLog("Received game join request from %llu with string '%s'\n", (unsigned long long)userId,
                    clean.c_str());
    } else {
        // An invitation only asks the player; AcceptInvitation makes it the pending join. An
        // inviter whose name the platform has still to give is named when it comes, and the
        // invitation waits for it.
        m_qwInvitedLobby = lobbyId;
        const zadStr from = PlatformWire_Clean(zadPlatformUser::GetRemoteUserName(userId), 29);
        m_sInviterName = from;
        // A new invitation replaces the previous one, so it has to be offered again even if the
        // old one was already taken.
        m_bInvitationTaken = false;
        // Waits only if the name is empty and there is a lobby to join. With user 7, lobby 42 and
        // no name yet, this becomes 7 and TakeInvitation returns 0 until OnUserName(7, ...)
        // arrives; with a known name it is 0.
        m_qwInviterNameWanted = from.IsEmpty() && lobbyId != 0 ? userId : 0;
        PlatformLog("Received invitation request from %llu with string '%s'\n", (unsigned long long)userId,
                    clean.c_str());
        if (lobbyId != 0 && m_qwInviterNameWanted == 0) {
            PlatformLog("Invitation from %s to lobby %llu\n", from.c_str(), (unsigned long long)lobbyId);
        }
    }
    m_bCallbackBusy = false;
    m_sConnectText.Clear();
    m_qwInviterId = 0;
}

// Turns the stored invitation into the pending join and uses it up, so a second call returns
// false. While the join listener is disabled the invitation is kept and can still be accepted
// later.
bool zadSocialLobbyPlatform::AcceptInvitation()
{
    if (m_qwInvitedLobby == 0 || !zad::cLobbyJoinListener->IsEnabled()) {
        return false;
    }
    zad::cLobbyJoinListener->m_bPending = true;
    zad::cLobbyJoinListener->m_qwLobbyId = m_qwInvitedLobby;
    m_qwInvitedLobby = 0;
    return true;
}

// Completes an invitation that was waiting for its inviter's name. Names of other users are
// ignored.
void zadSocialLobbyPlatform::OnUserName(uint64 userId, const char* name)
{
    // The test for 0 is needed because m_qwInviterNameWanted is 0 when no name is awaited, and the
    // two would then match.
    if (userId == 0 || userId != m_qwInviterNameWanted) {
        return;
    }
    // The wait ends with the first answer, even if the name is empty, so the invitation cannot be
    // held back forever.
    m_qwInviterNameWanted = 0;
    m_sInviterName = PlatformWire_Clean(name != nullptr ? name : "", 29);
    if (m_qwInvitedLobby != 0) {
        PlatformLog("Invitation from %s to lobby %llu\n", m_sInviterName.c_str(), (unsigned long long)m_qwInvitedLobby);
    }
}

// Offers each invitation once, for showing to the player: the first call returns the lobby id and
// fills in the name, later ones return 0. The id itself stays stored, because AcceptInvitation
// still needs it.
uint64 zadSocialLobbyPlatform::TakeInvitation(zadStr& from)
{
    if (m_qwInvitedLobby == 0 || m_bInvitationTaken || m_qwInviterNameWanted != 0) {
        return 0;
    }
    m_bInvitationTaken = true;
    from = m_sInviterName;
    return m_qwInvitedLobby;
}

// Also stops waiting for a name, so one that arrives later does not fill in a declined invitation.
void zadSocialLobbyPlatform::DeclineInvitation()
{
    m_qwInvitedLobby = 0;
    m_qwInviterNameWanted = 0;
    m_sInviterName.Clear();
}

// ---------------------------------------------------------------------------------------------
// Lobby browser

zadSocialLobbyMgrPlatform::~zadSocialLobbyMgrPlatform() = default;

// Status 4 marks a listener that could not be made. It stays null, so another Init tries again.
void zadSocialLobbyMgrPlatform::Init()
{
    if (m_pDataListener == nullptr) {
        m_pDataListener = PlatformMakeListener<LobbyDataListener>(kLobbyData, this);
        if (m_pDataListener == nullptr) {
            m_iStatus = 4;
        }
    }
    if (m_pListListener == nullptr) {
        m_pListListener = PlatformMakeListener<LobbyListListener>(kLobbyList, this);
        if (m_pListListener == nullptr) {
            m_iStatus = 4;
        }
    }
}

void zadSocialLobbyMgrPlatform::Shutdown()
{
    PlatformReleaseListener(m_pListListener, kLobbyList);
    PlatformReleaseListener(m_pDataListener, kLobbyData);
}

// Starts a new listing. Status 2 means a request is open, 4 a failure and 5 that the user is not
// signed in. With skip set it goes no further than the sign-in check, and a gameMode of 0 asks for
// all modes.
void zadSocialLobbyMgrPlatform::refresh(bool skip, uint32 gameMode)
{
    // Only OnLobbyList ends status 2, so requests never overlap and fill the same list.
    if (m_iStatus == 2) {
        return;
    }
    PLATFORM_GUARD(m_iStatus = 4, {
        if (!LobbySignedIn()) {
            m_iStatus = 5;
            return;
        }
        if (skip) {
            return;
        }
        IMatchmaking* matchmaking = LobbyMatchmaking();
        if (matchmaking == nullptr) {
            m_iStatus = 4;
            return;
        }
        PlatformLog("Requesting lobby list\n");
        m_iStatus = 2;
        m_aLobbies.Clear();
        if (gameMode != 0) {
            // The filter has to be added before RequestLobbyList, as it applies to the request
            // that follows.
            matchmaking->AddRequestLobbyListNumericalFilter("zGamemode", int32(gameMode), 0);
        }
        matchmaking->RequestLobbyList(false);
    });
}

void zadSocialLobbyMgrPlatform::Update()
{
    zad::cSocial->Update();
}

uint64 zadSocialLobbyMgrPlatform::GetLobbyID(uint32 index)
{
    return index < m_aLobbies.Length() ? m_aLobbies[index].id : 0;
}

// Indexes past the end are left to the base class, since a reference must refer to something. A
// reference into the list is good only until refresh or OnLobbyList clears it.
const zadSocialLobbyEntry& zadSocialLobbyMgrPlatform::GetLobby(uint32 index)
{
    if (index >= m_aLobbies.Length()) {
        return zadSocialLobbyMgr::GetLobby(index);
    }
    return m_aLobbies[index];
}

// The pointer belongs to the list entry, so it is lost when the list is cleared or the entry gets
// a new name.
const char* zadSocialLobbyMgrPlatform::GetLobbyName(uint32 index)
{
    return index < m_aLobbies.Length() ? m_aLobbies[index].name.c_str() : "";
}

// Asks the platform for the current numbers instead of using the entry's stored players, giving
// text such as "3 / 16". A bad index or a failure gives an empty string.
zadStr zadSocialLobbyMgrPlatform::getPlayerCount(uint32 index)
{
    if (index >= m_aLobbies.Length()) {
        return zadStr();
    }
    const uint64 id = m_aLobbies[index].id;
    PLATFORM_GUARD(return zadStr(), {
        IMatchmaking* matchmaking = LobbyMatchmaking();
        if (matchmaking == nullptr) {
            return zadStr();
        }
        const uint32 count = matchmaking->GetNumLobbyMembers(id);
        const uint32 max = matchmaking->GetMaxNumLobbyMembers(id);
        return zadStr(zadStr::Format("%u / %u", count, max));
    });
    return zadStr();
}

void zadSocialLobbyMgrPlatform::OnLobbyList(uint32 count, bool failure)
{
    m_aLobbies.Clear();
    // Set before the failure test, so a failed request also ends status 2 and leaves an empty list
    // that can be refreshed.
    m_iStatus = 1;
    if (failure) {
        return;
    }
    // Limits both the list and the number of data requests; lobbies past kMaxLobbies are not
    // shown.
    if (count > uint32(kMaxLobbies)) {
        count = uint32(kMaxLobbies);
    }
    PlatformLog("Requesting data for %u retrieved lobbies\n", count);
    PLATFORM_GUARD(return, {
        IMatchmaking* matchmaking = LobbyMatchmaking();
        for (uint32 i = 0; i < count && matchmaking != nullptr; ++i) {
            zadSocialLobbyEntry* entry = m_aLobbies.Push(zadSocialLobbyEntry());
            entry->id = matchmaking->GetLobbyByIndex(i);
            entry->name = zadStr::Format("Lobby %llu", (unsigned long long)entry->id);
            matchmaking->RequestLobbyData(entry->id);
            PlatformLog("LobbyListListener: Requesting data for %s\n", entry->name.c_str());
        }
    });
}

// Serves two users of the same event: first the joined lobby, which checks the id itself, then the
// browser's list. A lobby that is not in the list changes no entry.
void zadSocialLobbyMgrPlatform::OnLobbyData(uint64 lobbyId)
{
    if (zadSocialLobbyPlatform* lobby = LobbyPlatform()) {
        lobby->OnLobbyDataUpdated(lobbyId);
    }
    if (lobbyId == 0) {
        return;
    }
    PlatformLog("Received data update for lobby %llu\n", (unsigned long long)lobbyId);
    PLATFORM_GUARD(return, {
        IMatchmaking* matchmaking = LobbyMatchmaking();
        if (matchmaking == nullptr) {
            return;
        }
        for (uint32 i = 0; i < m_aLobbies.Length(); ++i) {
            zadSocialLobbyEntry& entry = m_aLobbies[i];
            if (entry.id != lobbyId) {
                continue;
            }
            char text[256];
            // All keys share one buffer. It is emptied first so that a missing key does not repeat
            // the previous value, and the result is a separate string, so the next read may
            // overwrite the buffer.
            const auto read = [&](const char* key) -> zadStr {
                text[0] = '\0';
                matchmaking->GetLobbyDataCopy(lobbyId, key, text, sizeof(text));
                return PlatformWire_Clean(text, 255);
            };
            entry.name = read("name");
            int32 players = LobbyTextInt(read("zPlayers").c_str());
            int32 maxPlayers = LobbyTextInt(read("zMaxPlayers").c_str());
            // The counts come from data set by the lobby, so they are held to 0 to 16, the size
            // CreateNew asks for: "40" becomes 16, while "-3" and an empty text become 0.
            entry.players = players < 0 ? 0 : (players > 16 ? 16 : players);
            entry.maxPlayers = maxPlayers < 0 ? 0 : (maxPlayers > 16 ? 16 : maxPlayers);
            entry.map = read("zMap");
            entry.gameMode = LobbyTextInt(read("zGamemode").c_str());
            entry.version = read("zVersion");
            entry.packageHash = read("zZPF");
            entry.modList = read("zModList");
            // Cleared so that the name of an earlier mode does not stay beside the newly read
            // gameMode.
            entry.gameModeName.Clear();
            PlatformLog("Name for lobby %llu is now '%s'\n", (unsigned long long)lobbyId, entry.name.c_str());
            m_bUpdated = true;
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Peer-to-peer transport

zadNetworkPacket* zadNetworkUDPPlatform::AllocPacket(int32 size)
{
    zadNetworkPacketPlatform* packet = new zadNetworkPacketPlatform();
    // Allocates at least one byte. A negative size cast straight to size_t would ask for an
    // enormous block.
    packet->m_pData = new uint8[size_t(size > 0 ? size : 1)];
    return packet;
}

// The data buffer belongs to the derived packet type, so it is freed through the cast before the
// packet itself. The caller's pointer is set to null, which makes a second call harmless.
void zadNetworkUDPPlatform::FreePacket(zadNetworkPacket*& packet)
{
    if (packet == nullptr) {
        return;
    }
    if (zadNetworkPacketPlatform* own = dynamic_cast<zadNetworkPacketPlatform*>(packet)) {
        delete[] own->m_pData;
        own->m_pData = nullptr;
    }
    delete packet;
    packet = nullptr;
}

// Returns the one socket held by this object whatever the port, as peers are addressed by a 64-bit
// id. The caller must not delete it.
zadNetworkSocket* zadNetworkUDPPlatform::CreateSocket(int32 port)
{
    return &m_socket;
}

// Frees only the packet; the shared socket stays in use. The pointer is passed by value here, so
// the caller's copy is not set to null and must not be used afterwards.
void zadNetworkUDPPlatform::CloseConnection(zadNetworkPacket* packet, zadNetworkSocket* socket)
{
    FreePacket(packet);
}

// Returns 1 when the platform takes the packet and 0 otherwise, not a number of bytes. It uses the
// socket's own m_pPlatform if set and the global SDK if not.
int32 zadNetworkSocketPlatform::SendRawPacket(const void* data, int32 length, uint64 address)
{
    // Checked before the cast to uint32, where a negative length would turn into a huge one.
    if (length <= 0 || length > kMaxPacket) {
        return 0;
    }
    PLATFORM_GUARD(return 0, {
        IPlatform* sdk = m_pPlatform != nullptr ? m_pPlatform : zad::cPlatformSDK;
        INetworking* networking = sdk != nullptr ? sdk->Networking() : nullptr;
        if (networking == nullptr) {
            return 0;
        }
        return networking->SendP2PPacket(address, data, uint32(length), INetworking::kSendReliable, 0) ? 1 : 0;
    });
    return 0;
}

int32 zadNetworkSocketPlatform::SendPacket(zadNetworkPacket* packet, int32 unused)
{
    if (packet == nullptr) {
        return 0;
    }
    return SendRawPacket(packet->GetData(), packet->GetLength(), packet->GetAddress());
}

// Polls for one packet and returns its length, or 0 if there is none or reading fails. The buffer
// must have room for kMaxPacket bytes, as that many may be written. Address and length are set
// only after a successful read, so ignore them when the result is 0.
int32 zadNetworkSocketPlatform::ReceivePacket(zadNetworkPacket* packet)
{
    if (packet == nullptr) {
        return 0;
    }
    PLATFORM_GUARD(return 0, {
        IPlatform* sdk = m_pPlatform != nullptr ? m_pPlatform : zad::cPlatformSDK;
        INetworking* networking = sdk != nullptr ? sdk->Networking() : nullptr;
        if (networking == nullptr) {
            return 0;
        }
        uint32 size = 0;
        if (!networking->IsP2PPacketAvailable(size, 0)) {
            return 0;
        }
        if (size > uint32(kMaxPacket)) {
            // Consumed and dropped by the platform (it does not fit), nothing allocated.
            uint32 length = 0;
            uint64 sender = 0;
            (void)networking->ReadP2PPacket(packet->GetData(), uint32(kMaxPacket), length, sender, 0);
            return 0;
        }
        uint32 length = 0;
        uint64 sender = 0;
        if (!networking->ReadP2PPacket(packet->GetData(), size, length, sender, 0)) {
            return 0;
        }
        packet->SetAddress(sender);
        packet->SetLength(int32(length));
        return int32(length);
    });
    return 0;
}

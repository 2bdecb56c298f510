// zadPlatformWorld: the online platform's back end as this project models it. It keeps the
// users (by name) and their rich presence and overlay state, the lobbies with their members,
// data and member data, the filtered lobby list each user asked for, per-user statistics and
// achievements (only the ids of its own table, each with an invented title), and the relay of
// peer-to-peer packets between users who share a lobby.
//
// Requests arrive encoded (platformWire.h) through Handle, on behalf of a user the caller has
// already authenticated; what the platform tells a user later (listener events and relayed
// packets) waits in that user's outbox, encoded as push datagrams, until TakeOutbox. The
// corvath-platform service runs one world behind its sessions; the offline platform and the
// unit tests' fake run one in-process. Every request is bounded: texts are cut or refused at
// their limits, counts are capped, and a malformed request gets kBadRequest without changing
// anything. Single-threaded.
//
// The statistics and achievements of every user persist through SaveText / LoadText (the text
// form: "user <name>", "stat <name> <value>", "ach <id>" lines); Save writes a temporary file
// and renames it over the target.
#pragma once

#include "framework/array.h"
#include "framework/dict.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "network/packetBuffer.h"

class zadPlatformWorld {
public:
    static constexpr int32 kMaxUsers = 256;
    static constexpr int32 kMaxLobbies = 256;
    static constexpr int32 kMaxMembers = 16;
    static constexpr int32 kMaxNameBytes = 29;
    static constexpr int32 kMaxKeyBytes = 64;
    static constexpr int32 kMaxValueBytes = 255;
    static constexpr int32 kMaxConnectBytes = 127;
    static constexpr int32 kMaxLobbyKeys = 32;
    static constexpr int32 kMaxMemberKeys = 8;
    static constexpr int32 kMaxPresenceKeys = 16;
    static constexpr int32 kMaxFilters = 4;
    static constexpr int32 kMaxOutbox = 1024;
    static constexpr uint64 kFirstUserId = 0x0110000100000001ull;
    // The side of the square avatar picture the platform gives every user.
    static constexpr int32 kAvatarSide = 32;

    struct Achievement {
        const char* id;
        const char* title;
    };
    // The platform's achievement ids and titles, and its statistic names.
    static const Achievement* Achievements(int32& count);
    static const char* const* StatNames(int32& count);

    zadPlatformWorld();

    // The user of that name, made when new (false when the name is bad or the table is full).
    bool SignIn(const char* name, uint64& userId);
    uint64 FindUser(const char* name) const;
    const char* UserName(uint64 userId) const;
    // Leaves every lobby of the user (its session ended).
    void Disconnect(uint64 userId);

    // One request of a signed-in user: op and its arguments from args; the results are written to
    // reply after the status, which is returned.
    uint8 Handle(uint64 caller, uint8 op, zadPacketBuffer& args, zadPacketBuffer& reply);
    // The user's waiting pushes, oldest first; the outbox is emptied.
    void TakeOutbox(uint64 userId, zadArray<zadPacketBuffer>& out);
    bool HasOutbox(uint64 userId) const;
    // Queues an encoded push for a user (dropped when its outbox is full).
    void Push(uint64 to, const zadPacketBuffer& push);

    // What the control commands do.
    bool Invite(const char* from, const char* to, const char* text, bool joinRequest);
    bool SetOverlay(const char* user, int32 state, bool visible);
    // The user's presence, statistics and achievements as lines of text; false for an unknown user.
    bool Describe(const char* user, zadStr& out) const;
    // Pushes a persona change of user to viewer (a name that changed on the platform's side).
    void PushPersonaChanged(uint64 viewer, uint64 userId, uint32 mask);
    // Renames a user (the platform's side of a persona change).
    bool Rename(uint64 userId, const char* name);

    // Lobby ids come from this counter (the service seeds it at random).
    void SetNextLobbyId(uint64 id) { m_qwNextLobbyId = id != 0 ? id : 1; }
    int32 LobbyCount() const { return int32(m_aLobbies.Length()); }

    void SaveText(zadStr& out) const;
    // Reads what SaveText wrote; lines it does not understand are skipped. False when the text
    // holds a line longer than it allows or more users than the table.
    bool LoadText(const char* text, int32 length);
    bool Save(const char* path) const;
    bool Load(const char* path);
    // Set by every change of a statistic or achievement; cleared by the caller after saving.
    bool m_bDirty = false;

private:
    struct User {
        uint64 id = 0;
        zadStr name;
        zadDict presence;
        zadDict stats;
        zadArray<zadStr> achievements;
        zadArray<zadStr> pendingAchievements;
        zadArray<uint64> listed;
        zadArray<zadPacketBuffer> outbox;
        int32 overlayState = 4;
        bool overlayVisible = false;
    };
    struct Lobby {
        uint64 id = 0;
        uint64 owner = 0;
        int32 type = 2;
        uint32 maxMembers = kMaxMembers;
        bool joinable = true;
        zadArray<uint64> members;
        zadDict data;
        zadArray<zadDict> memberData;
    };
    struct Filter {
        zadStr key;
        int32 value = 0;
    };

    User* FindUserById(uint64 id);
    const User* FindUserById(uint64 id) const;
    User* FindUserByName(const char* name);
    Lobby* FindLobby(uint64 id);
    int32 MemberIndex(const Lobby& lobby, uint64 user) const;
    bool ShareLobby(uint64 a, uint64 b);
    void PushToMembers(const Lobby& lobby, const zadPacketBuffer& push, uint64 except);
    void LeaveLobby(uint64 caller, uint64 lobbyId);
    uint8 CreateLobby(uint64 caller, zadPacketBuffer& args);
    uint8 JoinLobby(uint64 caller, zadPacketBuffer& args);
    uint8 RequestList(uint64 caller, zadPacketBuffer& args);
    uint8 SetData(uint64 caller, zadPacketBuffer& args, bool member);
    uint8 Store(uint64 caller);
    uint8 SendP2P(uint64 caller, zadPacketBuffer& args);
    static bool IsAchievementId(const char* id);
    static bool IsStatName(const char* name);

    zadArray<User> m_aUsers;
    zadArray<Lobby> m_aLobbies;
    zadArray<Filter> m_aFilters;
    uint64 m_qwNextLobbyId = 0x0190000000000001ull;
};

// Whether the array holds the text; removes every copy of it.
bool PlatformText_Contains(const zadArray<zadStr>& texts, const char* text);
void PlatformText_Remove(zadArray<zadStr>& texts, const char* text);
// Reads a string of at most maxBytes from the buffer; false (and the error flag) when it is
// longer or the buffer ends.
bool PlatformWire_ReadText(zadPacketBuffer& in, zadStr& out, int32 maxBytes);
// A copy of text with control bytes replaced by '?' and cut to maxBytes.
zadStr PlatformWire_Clean(const char* text, int32 maxBytes);

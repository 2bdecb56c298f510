/*
 * Keeps an in-memory world of users and lobbies and answers platform requests about it. SignIn
 * comes first, since Handle refuses a caller whose id is unknown; Handle then picks a branch by
 * op, reads args, puts direct answers in reply and returns a status. News for a user goes another
 * way: it is built with WorldPush, queued by Push in that user's outbox and collected with
 * TakeOutbox. Lobbies hold their members by user id. Names, stats and achievements go to disk as
 * lines of text through Save and come back through Load, while lobbies, presence and outboxes live
 * only in memory.
 */
#include "social/platform/platformWorld.h"

#include "social/platform/platformSDK.h"
#include "social/platform/platformWire.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace zadPlatformSDK;
using namespace zadPlatformWire;

namespace {

// Each entry pairs an id with the title shown for it. The ids are also what SaveText writes, and
// LoadText drops an id it does not find here, so changing one loses that unlock from existing
// saves. A title can change freely, as it is looked up whenever it is needed.
const zadPlatformWorld::Achievement kWorldAchievements[] = {
    {"corvath_avatar", "Fallen Avatar"},
    {"corvath_fleshmorph", "Unmade Flesh"},
    {"corvath_exo", "Exoskeleton Cracked"},
    {"corvath_bounty_1", "Bounty: The Tinker"},
    {"corvath_bounty_2", "Bounty: The Warden"},
    {"corvath_bounty_3", "Bounty: Ninefingers"},
    {"corvath_bounty_4", "Bounty: The Salt Widow"},
    {"corvath_bounty_5", "Bounty: Red Hollis"},
    {"corvath_bounty_6", "Bounty: The Lamplighter"},
    {"corvath_bounty_7", "Bounty: Old Marrow"},
    {"corvath_bounty_8", "Bounty: The Twins"},
    {"corvath_bounty_9", "Bounty: Cinder Jack"},
    {"corvath_bounty_10", "Bounty: The Quiet One"},
    {"corvath_bounty_11", "Bounty: Vell the Drifter"},
    {"corvath_bounty_12", "Bounty: Mother Ash"},
    {"corvath_bounty_13", "Bounty: The Surveyor"},
    {"corvath_bounty_14", "Bounty: Grist"},
    {"corvath_bounty_15", "Bounty: The Bellman"},
    {"corvath_bounty_16", "Bounty: Hook and Line"},
    {"corvath_bounty_17", "Bounty: The Last Pilot"},
    {"corvath_ramqan", "Ramqan Silenced"},
    {"corvath_maldroid", "Maldroid Scrapped"},
    {"corvath_unlockallchars", "Full Roster"},
    {"corvath_secrets", "Nothing Left Hidden"},
    {"corvath_crystals", "Crystal Hoarder"},
    {"corvath_bonuslevels", "Off the Map"},
    {"corvath_fishynodeath", "Untouched"},
    {"corvath_orbitals", "In Orbit"},
};

// The stats a client may read or set. The match is by strcmp, so case counts: "gold" is known and
// "Gold" is not. LoadText skips a stat whose name is not in this list.
const char* const kWorldStatNames[] = {"EnemyKills", "crystals", "gold"};

bool WorldTextEquals(const zadStr& a, const char* b)
{
    return std::strcmp(a.c_str(), b) == 0;
}

// Starts a push with the three bytes that head all of them: the magic, the push marker and the
// type. The caller appends the fields of that type and hands the result to Push or PushToMembers.
zadPacketBuffer WorldPush(uint8 type)
{
    zadPacketBuffer push(kWireMax);
    push.WriteByte(kWireMagic);
    push.WriteByte(kWirePush);
    push.WriteByte(type);
    return push;
}

// The answer to a data request carries the lobby's data as it is now: a byte 1, the number of
// pairs and each key and value, or a byte 0 when they do not fit in one datagram (the client
// then asks for each key). Updates pushed to members carry nothing, so their reads stay live.
void WorldWriteSnapshot(zadPacketBuffer& push, const zadDict& data)
{
    zadArray<zadStr> keys;
    data.GetKeys(keys);
    // The pairs go into a buffer of their own first, so that a set too large for the datagram
    // leaves nothing half written in push. Its size is what push has left, less one byte for the
    // flag written ahead of it.
    zadPacketBuffer pairs(kWireMax - push.Length() - 1);
    pairs.WriteVarInt(keys.Length());
    for (uint32 i = 0; i < keys.Length(); ++i) {
        pairs.WriteString(keys[i]);
        pairs.WriteString(data.Find(keys[i].c_str())->value);
    }
    if (pairs.Error()) {
        push.WriteByte(0);
        return;
    }
    push.WriteByte(1);
    push.WriteBuffer(pairs);
}

// A name: 1 to 29 bytes, printable ASCII without blanks.
bool WorldNameValid(const zadStr& name)
{
    if (name.Length() < 1 || name.Length() > zadPlatformWorld::kMaxNameBytes) {
        return false;
    }
    // Names without blanks or control bytes are what the save format relies on: a name stands on a
    // line of its own after "user " and LoadText reads it back up to the next blank. A space
    // inside would cut the name short on load.
    for (int32 i = 0; i < name.Length(); ++i) {
        const uint8 c = uint8(name.c_str()[i]);
        if (c <= 0x20 || c >= 0x7F) {
            return false;
        }
    }
    return true;
}

// Reads a key and then a value, the order in which they are sent. The key must not be empty, but
// the value may be. Lobby data, member data and rich presence all come in through here and share
// these limits.
bool WorldReadLobbyText(zadPacketBuffer& args, zadStr& key, zadStr& value)
{
    return PlatformWire_ReadText(args, key, zadPlatformWorld::kMaxKeyBytes) && !key.IsEmpty() &&
           PlatformWire_ReadText(args, value, zadPlatformWorld::kMaxValueBytes);
}

// A user's avatar: a mirrored 5 x 5 pattern of tiles in a colour of the user's own, both taken
// from the user's name, on a dark ground with a frame, kAvatarSide pixels square.
void WorldAvatar(const zadStr& name, zadPacketBuffer& reply)
{
    // This is the 32-bit FNV-1a hash: each byte is mixed in by xor and then multiplied by the
    // prime, with overflow wrapping. The same name gives the same picture on each call, and a
    // renamed user gets a new one.
    uint32 hash = 2166136261u;
    for (int32 i = 0; i < name.Length(); ++i) {
        hash = (hash ^ uint8(name.c_str()[i])) * 16777619u;
    }
    // Each channel takes seven bits of the hash on top of 96, so it lies between 96 and 223 and
    // stands out from the dark ground. A seven-bit part of 10 gives 106.
    const uint8 colour[3] = {uint8(96 + (hash & 0x7F)), uint8(96 + ((hash >> 7) & 0x7F)),
                             uint8(96 + ((hash >> 14) & 0x7F))};
    const uint32 pattern = hash >> 17; // 15 bits: three columns of five tiles, mirrored
    constexpr int32 kSide = zadPlatformWorld::kAvatarSide;
    constexpr int32 kTile = 5;
    constexpr int32 kMargin = (kSide - 5 * kTile) / 2;
    reply.WriteByte(uint8(kSide));
    reply.WriteByte(uint8(kSide));
    for (int32 y = 0; y < kSide; ++y) {
        for (int32 x = 0; x < kSide; ++x) {
            uint8 rgb[3] = {24, 26, 34};
            if (x == 0 || y == 0 || x == kSide - 1 || y == kSide - 1) {
                rgb[0] = colour[0];
                rgb[1] = colour[1];
                rgb[2] = colour[2];
            } else if (x >= kMargin && y >= kMargin && x < kMargin + 5 * kTile && y < kMargin + 5 * kTile) {
                // Turns the pixel into a tile of the 5 x 5 grid, then folds columns 3 and 4 back
                // onto 1 and 0, which makes the mirror. The tile at column 3, row 2 becomes column
                // 1 and so reads bit 1 * 5 + 2 = 7 of the pattern, as does its twin at column 1.
                int32 column = (x - kMargin) / kTile;
                const int32 row = (y - kMargin) / kTile;
                column = column > 2 ? 4 - column : column;
                if (((pattern >> (column * 5 + row)) & 1u) != 0) {
                    rgb[0] = colour[0];
                    rgb[1] = colour[1];
                    rgb[2] = colour[2];
                }
            }
            // Pixels go out row by row from the top as red, green, blue and a fully opaque alpha,
            // after the two bytes that give width and height.
            reply.WriteByte(rgb[0]);
            reply.WriteByte(rgb[1]);
            reply.WriteByte(rgb[2]);
            reply.WriteByte(255);
        }
    }
}

} // namespace

bool PlatformText_Contains(const zadArray<zadStr>& texts, const char* text)
{
    for (uint32 i = 0; i < texts.Length(); ++i) {
        if (std::strcmp(texts[i].c_str(), text) == 0) {
            return true;
        }
    }
    return false;
}

// Removes each entry equal to text, duplicates included. The walk runs from the end because a
// removal shifts the entries behind it: going forward over a, a, b it would take out the first a
// and step past the second.
void PlatformText_Remove(zadArray<zadStr>& texts, const char* text)
{
    for (uint32 i = texts.Length(); i > 0; --i) {
        if (std::strcmp(texts[i - 1].c_str(), text) == 0) {
            texts.RemoveIndex(i - 1);
        }
    }
}

// Reads one text of at most maxBytes bytes. On any failure out is left empty, so a caller does not
// go on with half a text. Control bytes other than zero pass, which is why Describe runs client
// text through PlatformWire_Clean before printing it.
bool PlatformWire_ReadText(zadPacketBuffer& in, zadStr& out, int32 maxBytes)
{
    out = in.ReadString();
    if (in.Error() || out.Length() > maxBytes) {
        out.Clear();
        return false;
    }
    // An embedded zero would make the text differ from its length.
    if (int32(std::strlen(out.c_str())) != out.Length()) {
        out.Clear();
        return false;
    }
    return true;
}

// Makes text fit for one line of output: control bytes, line breaks among them, become '?', so
// "a\nb" turns into "a?b". Bytes from 0x80 up stay as they are. Text longer than maxBytes is cut
// there, and a null pointer gives an empty text.
zadStr PlatformWire_Clean(const char* text, int32 maxBytes)
{
    zadStr out;
    if (text == nullptr) {
        return out;
    }
    for (int32 i = 0; text[i] != '\0' && i < maxBytes; ++i) {
        const uint8 c = uint8(text[i]);
        out += (c < 0x20 || c == 0x7F) ? '?' : char(c);
    }
    return out;
}

const zadPlatformWorld::Achievement* zadPlatformWorld::Achievements(int32& count)
{
    count = int32(sizeof(kWorldAchievements) / sizeof(kWorldAchievements[0]));
    return kWorldAchievements;
}

const char* const* zadPlatformWorld::StatNames(int32& count)
{
    count = int32(sizeof(kWorldStatNames) / sizeof(kWorldStatNames[0]));
    return kWorldStatNames;
}

bool zadPlatformWorld::IsAchievementId(const char* id)
{
    for (const Achievement& a : kWorldAchievements) {
        if (std::strcmp(a.id, id) == 0) {
            return true;
        }
    }
    return false;
}

bool zadPlatformWorld::IsStatName(const char* name)
{
    for (const char* s : kWorldStatNames) {
        if (std::strcmp(s, name) == 0) {
            return true;
        }
    }
    return false;
}

zadPlatformWorld::zadPlatformWorld() = default;

// The result points into m_aUsers, so it should not be kept across a SignIn, which can add to that
// array. Handle holds one for a whole request, and none of its branches adds a user.
zadPlatformWorld::User* zadPlatformWorld::FindUserById(uint64 id)
{
    for (uint32 i = 0; i < m_aUsers.Length(); ++i) {
        if (m_aUsers[i].id == id) {
            return &m_aUsers[i];
        }
    }
    return nullptr;
}

const zadPlatformWorld::User* zadPlatformWorld::FindUserById(uint64 id) const
{
    for (uint32 i = 0; i < m_aUsers.Length(); ++i) {
        if (m_aUsers[i].id == id) {
            return &m_aUsers[i];
        }
    }
    return nullptr;
}

zadPlatformWorld::User* zadPlatformWorld::FindUserByName(const char* name)
{
    for (uint32 i = 0; i < m_aUsers.Length(); ++i) {
        if (WorldTextEquals(m_aUsers[i].name, name)) {
            return &m_aUsers[i];
        }
    }
    return nullptr;
}

// Gives 0 when nobody has the name. Lobby ids and the except argument of PushToMembers use 0 for
// "none" in the same way.
uint64 zadPlatformWorld::FindUser(const char* name) const
{
    for (uint32 i = 0; i < m_aUsers.Length(); ++i) {
        if (WorldTextEquals(m_aUsers[i].name, name)) {
            return m_aUsers[i].id;
        }
    }
    return 0;
}

// The text belongs to the user record, so a later Rename changes it. An unknown id gives a null
// pointer, which callers have to check.
const char* zadPlatformWorld::UserName(uint64 userId) const
{
    const User* user = FindUserById(userId);
    return user != nullptr ? user->name.c_str() : nullptr;
}

// Finds the user of that name or creates one, so signing in twice with one name gives the same id.
// It fails on a null or invalid name, and on a new name once kMaxUsers is reached; known names
// still sign in then. LoadText uses it as well to bring back saved users.
bool zadPlatformWorld::SignIn(const char* name, uint64& userId)
{
    const zadStr text(name != nullptr ? name : "");
    if (!WorldNameValid(text)) {
        return false;
    }
    if (User* user = FindUserByName(text.c_str())) {
        userId = user->id;
        return true;
    }
    if (int32(m_aUsers.Length()) >= kMaxUsers) {
        return false;
    }
    User* user = m_aUsers.Push(User());
    // The id follows from the place in the array: the first user gets kFirstUserId, the third
    // kFirstUserId + 2. Ids stay unique because users are not taken out again, not even by
    // Disconnect. SaveText writes users in array order, so loading into an empty world gives them
    // their old ids back.
    user->id = kFirstUserId + m_aUsers.Length() - 1;
    user->name = text;
    userId = user->id;
    return true;
}

zadPlatformWorld::Lobby* zadPlatformWorld::FindLobby(uint64 id)
{
    for (uint32 i = 0; i < m_aLobbies.Length(); ++i) {
        if (m_aLobbies[i].id == id) {
            return &m_aLobbies[i];
        }
    }
    return nullptr;
}

// The place of a user in lobby.members, or -1. The same index leads to the user's dictionary in
// lobby.memberData, since the two arrays are filled and cut together. It holds only until someone
// leaves the lobby.
int32 zadPlatformWorld::MemberIndex(const Lobby& lobby, uint64 user) const
{
    for (uint32 i = 0; i < lobby.members.Length(); ++i) {
        if (lobby.members[i] == user) {
            return int32(i);
        }
    }
    return -1;
}

// True when some lobby has both users as members. It is also true for a user paired with himself
// while he is in a lobby, so SendP2P rules that case out on its own.
bool zadPlatformWorld::ShareLobby(uint64 a, uint64 b)
{
    for (uint32 i = 0; i < m_aLobbies.Length(); ++i) {
        if (MemberIndex(m_aLobbies[i], a) >= 0 && MemberIndex(m_aLobbies[i], b) >= 0) {
            return true;
        }
    }
    return false;
}

// Queues a push for one user. An unknown user or a full outbox drops it without a word to the
// caller; what is already queued stays, so it is the newest push that is lost. The limit keeps a
// user who does not collect from filling memory.
void zadPlatformWorld::Push(uint64 to, const zadPacketBuffer& push)
{
    User* user = FindUserById(to);
    if (user == nullptr || int32(user->outbox.Length()) >= kMaxOutbox) {
        return;
    }
    user->outbox.Push(push);
}

// Queues the push for the members of the lobby apart from except. Passing 0 leaves nobody out, as
// it stands for no user.
void zadPlatformWorld::PushToMembers(const Lobby& lobby, const zadPacketBuffer& push, uint64 except)
{
    for (uint32 i = 0; i < lobby.members.Length(); ++i) {
        if (lobby.members[i] != except) {
            Push(lobby.members[i], push);
        }
    }
}

// Hands over the queued pushes in the order they were made and empties the outbox, so each is
// given out once. An unknown user gives an empty list.
void zadPlatformWorld::TakeOutbox(uint64 userId, zadArray<zadPacketBuffer>& out)
{
    out.Clear();
    User* user = FindUserById(userId);
    if (user == nullptr) {
        return;
    }
    for (uint32 i = 0; i < user->outbox.Length(); ++i) {
        out.Push(user->outbox[i]);
    }
    user->outbox.Clear();
}

bool zadPlatformWorld::HasOutbox(uint64 userId) const
{
    const User* user = FindUserById(userId);
    return user != nullptr && user->outbox.Length() > 0;
}

// Takes the caller out of one lobby. Nothing happens when the lobby is unknown or the caller is
// not in it, and no push is made then either.
void zadPlatformWorld::LeaveLobby(uint64 caller, uint64 lobbyId)
{
    for (uint32 l = 0; l < m_aLobbies.Length(); ++l) {
        Lobby& lobby = m_aLobbies[l];
        if (lobby.id != lobbyId) {
            continue;
        }
        const int32 index = MemberIndex(lobby, caller);
        if (index < 0) {
            return;
        }
        // Both arrays lose the same index, or the later members would end up with each other's
        // data. This comes before the pushes, so the notice to the members no longer reaches the
        // one who left; he gets kLobbyLeft instead.
        lobby.members.RemoveIndex(uint32(index));
        lobby.memberData.RemoveIndex(uint32(index));
        zadPacketBuffer left = WorldPush(kLobbyLeft);
        left.WriteUInt64(lobbyId);
        left.WriteUInt32(0);
        Push(caller, left);
        // A lobby without members is dropped at once. The reference lobby must not be used after
        // this removal, hence the return.
        if (lobby.members.Length() == 0) {
            m_aLobbies.RemoveIndex(l);
            return;
        }
        // New members are added at the end, so the first one left has been in the lobby the
        // longest and takes over. With members A, B, C and owner A, A's leaving makes B the owner.
        if (lobby.owner == caller) {
            lobby.owner = lobby.members[0];
        }
        zadPacketBuffer state = WorldPush(kLobbyMemberState);
        state.WriteUInt64(lobbyId);
        state.WriteUInt64(caller);
        // The last field of this push tells what happened to the member: 2 for leaving, as here,
        // and 1 for joining, as in JoinLobby.
        state.WriteUInt32(2);
        PushToMembers(lobby, state, 0);
        return;
    }
}

// Takes the user out of all lobbies and clears what belongs to the session. The user record stays
// with its id, stats and achievements, so a later SignIn by the same name finds them again.
void zadPlatformWorld::Disconnect(uint64 userId)
{
    // Runs from the end because LeaveLobby removes a lobby that becomes empty; that shifts only
    // lobbies already visited.
    for (int32 l = int32(m_aLobbies.Length()) - 1; l >= 0; --l) {
        if (uint32(l) < m_aLobbies.Length() && MemberIndex(m_aLobbies[uint32(l)], userId) >= 0) {
            LeaveLobby(userId, m_aLobbies[uint32(l)].id);
        }
    }
    // The outbox is cleared last, since each LeaveLobby above has just queued a kLobbyLeft in it.
    if (User* user = FindUserById(userId)) {
        user->presence.Empty();
        user->outbox.Clear();
    }
}

// Makes a lobby with the caller as owner and first member. The status tells only whether the
// request could be read; whether a lobby came of it is told by the kLobbyCreated push, which
// carries the new id and 0, or id 0 and 1 when the world is full or maxMembers is 0.
uint8 zadPlatformWorld::CreateLobby(uint64 caller, zadPacketBuffer& args)
{
    const int32 type = int32(args.ReadUInt32());
    const uint32 maxMembers = args.ReadUInt32();
    const bool joinable = args.ReadByte() != 0;
    (void)args.ReadUInt32(); // topology
    if (args.Error()) {
        return kBadRequest;
    }
    zadPacketBuffer created = WorldPush(kLobbyCreated);
    if (int32(m_aLobbies.Length()) >= kMaxLobbies || maxMembers == 0) {
        created.WriteUInt64(0);
        created.WriteUInt32(1);
        Push(caller, created);
        return kOk;
    }
    Lobby* lobby = m_aLobbies.Push(Lobby());
    lobby->id = m_qwNextLobbyId++;
    // Should the counter wrap around, it skips 0, because 0 means "no lobby" in the pushes and in
    // the answer to kOpLobbyByIndex.
    if (m_qwNextLobbyId == 0) {
        m_qwNextLobbyId = 1;
    }
    lobby->owner = caller;
    lobby->type = type;
    // A request for more than kMaxMembers is cut down to it and not refused.
    lobby->maxMembers = maxMembers > uint32(kMaxMembers) ? uint32(kMaxMembers) : maxMembers;
    lobby->joinable = joinable;
    lobby->members.Push(caller);
    lobby->memberData.Push(zadDict());
    created.WriteUInt64(lobby->id);
    created.WriteUInt32(0);
    Push(caller, created);
    // The creator is a member already, so the push that a join would bring follows the one for the
    // creation, in that order.
    zadPacketBuffer entered = WorldPush(kLobbyEntered);
    entered.WriteUInt64(lobby->id);
    entered.WriteUInt32(0);
    Push(caller, entered);
    return kOk;
}

// The outcome goes to the caller in a kLobbyEntered push, and the status stays kOk even when the
// join is turned down. The result is 0 for entered, 1 for a lobby that is unknown or not joinable
// and 2 for a full one.
uint8 zadPlatformWorld::JoinLobby(uint64 caller, zadPacketBuffer& args)
{
    const uint64 id = args.ReadUInt64();
    if (args.Error()) {
        return kBadRequest;
    }
    zadPacketBuffer entered = WorldPush(kLobbyEntered);
    entered.WriteUInt64(id);
    Lobby* lobby = FindLobby(id);
    int32 result = 0;
    if (lobby == nullptr || !lobby->joinable) {
        result = 1;
    } else if (MemberIndex(*lobby, caller) >= 0) {
        result = 0;
    } else if (lobby->members.Length() >= lobby->maxMembers) {
        result = 2;
    } else {
        // Each member needs a dictionary at the same index, even an empty one, because MemberIndex
        // serves for both arrays.
        lobby->members.Push(caller);
        lobby->memberData.Push(zadDict());
        zadPacketBuffer state = WorldPush(kLobbyMemberState);
        state.WriteUInt64(id);
        state.WriteUInt64(caller);
        state.WriteUInt32(1);
        PushToMembers(*lobby, state, caller);
    }
    entered.WriteUInt32(uint32(result));
    Push(caller, entered);
    return kOk;
}

// Finds the lobbies that fit the caller's filters, keeps their ids in the user's listed array and
// pushes them. The filters are read in full before listed is touched, so a malformed request
// leaves the earlier result as it was.
uint8 zadPlatformWorld::RequestList(uint64 caller, zadPacketBuffer& args)
{
    const bool allowFull = args.ReadByte() != 0;
    const uint32 filters = args.ReadByte();
    if (args.Error() || filters > uint32(kMaxFilters)) {
        return kBadRequest;
    }
    m_aFilters.Clear();
    for (uint32 i = 0; i < filters; ++i) {
        Filter filter;
        if (!PlatformWire_ReadText(args, filter.key, kMaxKeyBytes)) {
            return kBadRequest;
        }
        filter.value = int32(args.ReadUInt32());
        (void)args.ReadByte(); // comparison: only "equal" exists
        if (args.Error()) {
            return kBadRequest;
        }
        m_aFilters.Push(filter);
    }
    User* user = FindUserById(caller);
    if (user == nullptr) {
        return kNotSignedIn;
    }
    user->listed.Clear();
    for (uint32 l = 0; l < m_aLobbies.Length() && int32(user->listed.Length()) < kMaxLobbies; ++l) {
        const Lobby& lobby = m_aLobbies[l];
        // Only joinable lobbies of type 2 are listed. The others can still be reached by id,
        // through JoinLobby if they are joinable.
        if (lobby.type != 2 || !lobby.joinable) {
            continue;
        }
        if (!allowFull && lobby.members.Length() >= lobby.maxMembers) {
            continue;
        }
        bool match = true;
        for (uint32 f = 0; f < m_aFilters.Length(); ++f) {
            const zadDictEntry* entry = lobby.data.Find(m_aFilters[f].key.c_str());
            // All filters have to match, and a lobby without the key fails. Values are stored as
            // text and compared as numbers by atoi, so a filter value of 3 matches "3" and also
            // "3x", and text that does not start with a number counts as 0.
            if (entry == nullptr || std::atoi(entry->value.c_str()) != m_aFilters[f].value) {
                match = false;
            }
        }
        if (match) {
            user->listed.Push(lobby.id);
        }
    }
    zadPacketBuffer list = WorldPush(kLobbyList);
    list.WriteUInt32(user->listed.Length());
    list.WriteByte(0);
    // The listed ids follow, so a client answers GetLobbyByIndex without asking again.
    for (uint32 i = 0; i < user->listed.Length(); ++i) {
        list.WriteUInt64(user->listed[i]);
    }
    Push(caller, list);
    return kOk;
}

// Serves both kinds of data. With member set, a member writes to his own dictionary; without it,
// only the owner may write to the lobby's. A caller from outside the lobby is refused in both
// cases.
uint8 zadPlatformWorld::SetData(uint64 caller, zadPacketBuffer& args, bool member)
{
    const uint64 id = args.ReadUInt64();
    zadStr key;
    zadStr value;
    if (args.Error() || !WorldReadLobbyText(args, key, value)) {
        return kBadRequest;
    }
    Lobby* lobby = FindLobby(id);
    if (lobby == nullptr) {
        return kNotFound;
    }
    const int32 index = MemberIndex(*lobby, caller);
    if (index < 0 || (!member && lobby->owner != caller)) {
        return kNotAllowed;
    }
    zadDict& dict = member ? lobby->memberData[uint32(index)] : lobby->data;
    // The limit counts only for a key that is not there yet. A dictionary that is full still takes
    // a new value for a key it has.
    if (!dict.HasKey(key) && int64(dict.Count()) >= (member ? kMaxMemberKeys : kMaxLobbyKeys)) {
        return kLimit;
    }
    dict.Set(key.c_str(), value.c_str());
    zadPacketBuffer push = WorldPush(kLobbyData);
    push.WriteUInt64(id);
    // This field says whose data changed: a member's id, or 0 for the lobby itself. The push goes
    // to all members, the caller included.
    push.WriteUInt64(member ? caller : 0);
    PushToMembers(*lobby, push, 0);
    return kOk;
}

// Confirms the store first and then announces each achievement unlocked since the last one. The
// unlock itself was made by kOpSetAchievement; pendingAchievements only holds back the news of it
// until now. Nothing is written to disk here, as that is up to Save.
uint8 zadPlatformWorld::Store(uint64 caller)
{
    User* user = FindUserById(caller);
    if (user == nullptr) {
        return kNotSignedIn;
    }
    zadPacketBuffer stored = WorldPush(kStatsStore);
    stored.WriteByte(1);
    stored.WriteUInt32(0);
    Push(caller, stored);
    for (uint32 i = 0; i < user->pendingAchievements.Length(); ++i) {
        zadPacketBuffer change = WorldPush(kAchievementChange);
        change.WriteString(user->pendingAchievements[i]);
        Push(caller, change);
    }
    user->pendingAchievements.Clear();
    return kOk;
}

// Passes a message on to one other user, who must be signed in to this world and share a lobby
// with the caller. The sender's id in the push is the caller's own and not something read from the
// message.
uint8 zadPlatformWorld::SendP2P(uint64 caller, zadPacketBuffer& args)
{
    const uint64 to = args.ReadUInt64();
    const uint64 length = args.ReadVarInt();
    // The length is compared as 64 bits before it is narrowed for WriteBytes, so a huge value
    // cannot wrap into a small or negative one. The check against what remains keeps the copy
    // below within the received bytes.
    if (args.Error() || length > uint64(args.Remaining())) {
        return kBadRequest;
    }
    if (length > uint64(kMaxP2PBytes) || length == 0) {
        return kLimit;
    }
    if (to == caller || FindUserById(to) == nullptr || !ShareLobby(caller, to)) {
        return kNotAllowed;
    }
    zadPacketBuffer push = WorldPush(kEventP2P);
    push.WriteUInt64(caller);
    push.WriteVarInt(length);
    push.WriteBytes(args.Data() + args.Position(), int32(length));
    Push(to, push);
    return kOk;
}

// Runs one request of a signed-in caller. The returned status says whether it was accepted, reply
// is filled only by the operations that answer directly, and the rest answer with a push into an
// outbox.
uint8 zadPlatformWorld::Handle(uint64 caller, uint8 op, zadPacketBuffer& args, zadPacketBuffer& reply)
{
    User* user = FindUserById(caller);
    if (user == nullptr) {
        return kNotSignedIn;
    }
    switch (op) {
    // The user exists already at this point, so the operation only queues the push that reports
    // the sign-in.
    case kOpSignIn: {
        zadPacketBuffer auth = WorldPush(kAuth);
        auth.WriteByte(0);
        auth.WriteUInt32(0);
        Push(caller, auth);
        return kOk;
    }
    case kOpPersonaName: {
        const uint64 id = args.ReadUInt64();
        if (args.Error()) {
            return kBadRequest;
        }
        // An unknown id is no error here: the answer is an empty name.
        const User* other = FindUserById(id);
        reply.WriteString(other != nullptr ? other->name : zadStr());
        return kOk;
    }
    case kOpSetRichPresence: {
        zadStr key;
        zadStr value;
        if (!WorldReadLobbyText(args, key, value)) {
            return kBadRequest;
        }
        if (!user->presence.HasKey(key) && int32(user->presence.Count()) >= kMaxPresenceKeys) {
            return kLimit;
        }
        user->presence.Set(key.c_str(), value.c_str());
        return kOk;
    }
    case kOpClearRichPresence:
        user->presence.Empty();
        return kOk;
    case kOpInviteDialog: {
        zadStr text;
        return PlatformWire_ReadText(args, text, kMaxConnectBytes) ? kOk : kBadRequest;
    }
    case kOpCreateLobby:
        return CreateLobby(caller, args);
    case kOpJoinLobby:
        return JoinLobby(caller, args);
    case kOpLeaveLobby: {
        const uint64 id = args.ReadUInt64();
        if (args.Error()) {
            return kBadRequest;
        }
        LeaveLobby(caller, id);
        return kOk;
    }
    case kOpSetLobbyType: {
        const uint64 id = args.ReadUInt64();
        const int32 type = int32(args.ReadUInt32());
        if (args.Error()) {
            return kBadRequest;
        }
        Lobby* lobby = FindLobby(id);
        if (lobby == nullptr) {
            return kNotFound;
        }
        if (lobby->owner != caller) {
            return kNotAllowed;
        }
        lobby->type = type;
        return kOk;
    }
    case kOpRequestLobbyList:
        return RequestList(caller, args);
    case kOpLobbyByIndex: {
        const uint32 index = args.ReadUInt32();
        if (args.Error()) {
            return kBadRequest;
        }
        // Reads from the result of the caller's last RequestList, so the indexes stay steady while
        // lobbies come and go. An index past the end gives 0. A listed lobby may be gone by the
        // time it is used.
        reply.WriteUInt64(index < user->listed.Length() ? user->listed[index] : 0);
        return kOk;
    }
    // Any signed-in user may ask, member or not, so that a client can look at a lobby before it
    // joins. Only the caller gets the push.
    case kOpRequestLobbyData: {
        const uint64 id = args.ReadUInt64();
        if (args.Error()) {
            return kBadRequest;
        }
        const Lobby* lobby = FindLobby(id);
        if (lobby == nullptr) {
            return kNotFound;
        }
        zadPacketBuffer push = WorldPush(kLobbyData);
        push.WriteUInt64(id);
        push.WriteUInt64(0);
        WorldWriteSnapshot(push, lobby->data);
        Push(caller, push);
        return kOk;
    }
    case kOpGetLobbyData:
    case kOpGetMemberData: {
        const uint64 id = args.ReadUInt64();
        // Only the member variant carries a user id between the lobby id and the key, so it must
        // be read just for that one, or the key would be read from the wrong place.
        const uint64 member = op == kOpGetMemberData ? args.ReadUInt64() : 0;
        zadStr key;
        if (args.Error() || !PlatformWire_ReadText(args, key, kMaxKeyBytes)) {
            return kBadRequest;
        }
        Lobby* lobby = FindLobby(id);
        const zadDictEntry* entry = nullptr;
        if (lobby != nullptr && op == kOpGetLobbyData) {
            entry = lobby->data.Find(key.c_str());
        } else if (lobby != nullptr) {
            const int32 index = MemberIndex(*lobby, member);
            entry = index >= 0 ? lobby->memberData[uint32(index)].Find(key.c_str()) : nullptr;
        }
        // A missing lobby, member or key gives a 0 and an empty text with status kOk. The leading
        // byte tells a key that is not there from one whose value is empty.
        reply.WriteByte(entry != nullptr ? 1 : 0);
        reply.WriteString(entry != nullptr ? entry->value : zadStr());
        return kOk;
    }
    case kOpSetLobbyData:
        return SetData(caller, args, false);
    case kOpSetMemberData:
        return SetData(caller, args, true);
    case kOpLobbyInfo: {
        const uint64 id = args.ReadUInt64();
        if (args.Error()) {
            return kBadRequest;
        }
        Lobby* lobby = FindLobby(id);
        // An unknown lobby is answered in the same layout with owner 0, size 0 and no members, so
        // the client can read both answers alike.
        if (lobby == nullptr) {
            reply.WriteUInt64(0);
            reply.WriteByte(0);
            reply.WriteByte(0);
            return kOk;
        }
        reply.WriteUInt64(lobby->owner);
        reply.WriteByte(uint8(lobby->maxMembers));
        reply.WriteByte(uint8(lobby->members.Length()));
        for (uint32 i = 0; i < lobby->members.Length(); ++i) {
            reply.WriteUInt64(lobby->members[i]);
        }
        return kOk;
    }
    case kOpRequestStats: {
        zadPacketBuffer push = WorldPush(kStatsRetrieve);
        push.WriteByte(1);
        push.WriteUInt32(0);
        Push(caller, push);
        return kOk;
    }
    case kOpGetStat:
    case kOpSetStat: {
        zadStr name;
        if (!PlatformWire_ReadText(args, name, kMaxKeyBytes)) {
            return kBadRequest;
        }
        const int32 value = op == kOpSetStat ? int32(args.ReadUInt32()) : 0;
        if (args.Error()) {
            return kBadRequest;
        }
        if (!IsStatName(name.c_str())) {
            return kNotFound;
        }
        if (op == kOpSetStat) {
            // Stats are kept as decimal text. A value of -5 arrives as the 32-bit pattern
            // 4294967291, is turned back into a signed number and stored as "-5"; the read below
            // sends the same pattern back. A stat that was never set reads as 0.
            user->stats.Set(name.c_str(), zadStr::FromInt(value).c_str());
            m_bDirty = true;
            return kOk;
        }
        int32 current = 0;
        user->stats.GetInt(name, current, 0);
        reply.WriteUInt32(uint32(current));
        return kOk;
    }
    case kOpGetAchievement:
    case kOpSetAchievement:
    case kOpClearAchievement:
    case kOpAchievementTitle: {
        zadStr id;
        if (!PlatformWire_ReadText(args, id, kMaxKeyBytes)) {
            return kBadRequest;
        }
        if (!IsAchievementId(id.c_str())) {
            return kNotFound;
        }
        const bool unlocked = PlatformText_Contains(user->achievements, id.c_str());
        if (op == kOpGetAchievement) {
            reply.WriteByte(unlocked ? 1 : 0);
        } else if (op == kOpSetAchievement) {
            // Unlocking again changes nothing and queues no second announcement. A new unlock
            // counts at once, but is announced only by the next Store.
            if (!unlocked) {
                user->achievements.Push(id);
                if (!PlatformText_Contains(user->pendingAchievements, id.c_str())) {
                    user->pendingAchievements.Push(id);
                }
                m_bDirty = true;
            }
        } else if (op == kOpClearAchievement) {
            // The id leaves the pending list too, so an achievement set and cleared before a Store
            // is not announced.
            PlatformText_Remove(user->achievements, id.c_str());
            PlatformText_Remove(user->pendingAchievements, id.c_str());
            m_bDirty = true;
        } else {
            for (const Achievement& a : kWorldAchievements) {
                if (WorldTextEquals(id, a.id)) {
                    reply.WriteString(zadStr(a.title));
                }
            }
        }
        return kOk;
    }
    case kOpStore:
        return Store(caller);
    case kOpOverlay:
        reply.WriteUInt32(uint32(user->overlayState));
        reply.WriteByte(user->overlayVisible ? 1 : 0);
        return kOk;
    case kOpSendP2P:
        return SendP2P(caller, args);
    case kOpAvatar: {
        const uint64 id = args.ReadUInt64();
        if (args.Error()) {
            return kBadRequest;
        }
        const User* other = FindUserById(id);
        if (other == nullptr) {
            return kNotFound;
        }
        WorldAvatar(other->name, reply);
        return kOk;
    }
    default:
        return kBadRequest;
    }
}

// Sends an invitation or a join request from one user to another, both given by name and both
// known to this world. The two kinds differ only in the push type. False means that a name is
// unknown or that the text is null or longer than kMaxConnectBytes.
bool zadPlatformWorld::Invite(const char* from, const char* to, const char* text, bool joinRequest)
{
    User* sender = FindUserByName(from);
    User* receiver = FindUserByName(to);
    if (sender == nullptr || receiver == nullptr || text == nullptr ||
        int32(std::strlen(text)) > kMaxConnectBytes) {
        return false;
    }
    zadPacketBuffer push = WorldPush(joinRequest ? kGameJoinRequested : kGameInvitationReceived);
    push.WriteUInt64(sender->id);
    push.WriteString(zadStr(text));
    Push(receiver->id, push);
    return true;
}

bool zadPlatformWorld::SetOverlay(const char* name, int32 state, bool visible)
{
    User* user = FindUserByName(name);
    if (user == nullptr) {
        return false;
    }
    // The old values are compared before they are overwritten, so a push goes out only for what
    // really changed. Setting the same state with another visibility queues one push, and
    // repeating a call queues none.
    const bool stateChanged = user->overlayState != state;
    const bool visibleChanged = user->overlayVisible != visible;
    user->overlayState = state;
    user->overlayVisible = visible;
    if (stateChanged) {
        zadPacketBuffer push = WorldPush(kOverlayState);
        push.WriteUInt32(uint32(state));
        Push(user->id, push);
    }
    if (visibleChanged) {
        zadPacketBuffer push = WorldPush(kOverlayVisibility);
        push.WriteByte(visible ? 1 : 0);
        Push(user->id, push);
    }
    return true;
}

// Tells viewer that something about userId changed. The mask is passed on as given. Rename does
// not call this, so whoever renames a user has to send the news separately.
void zadPlatformWorld::PushPersonaChanged(uint64 viewer, uint64 userId, uint32 mask)
{
    zadPacketBuffer push = WorldPush(kPersonaDataChanged);
    push.WriteUInt64(userId);
    push.WriteUInt32(mask);
    Push(viewer, push);
}

// Changes the name and keeps the id, so lobbies and saved progress stay with the user. The new
// name must be free, and since the search includes the user himself, renaming to the current name
// returns false.
bool zadPlatformWorld::Rename(uint64 userId, const char* name)
{
    User* user = FindUserById(userId);
    const zadStr text(name != nullptr ? name : "");
    if (user == nullptr || !WorldNameValid(text) || FindUserByName(text.c_str()) != nullptr) {
        return false;
    }
    user->name = text;
    return true;
}

// Writes a readable account of one user for display, not for loading. An unknown name returns
// false and leaves out as it was. Unlike SaveText it prints all stats, with 0 for those never set.
bool zadPlatformWorld::Describe(const char* name, zadStr& out) const
{
    const uint64 id = FindUser(name);
    const User* user = FindUserById(id);
    if (user == nullptr) {
        return false;
    }
    out.Clear();
    out += zadStr::Format("user %s %llu\n", user->name.c_str(), (unsigned long long)user->id);
    zadArray<zadStr> keys;
    user->presence.GetKeys(keys);
    for (uint32 i = 0; i < keys.Length(); ++i) {
        const zadDictEntry* entry = user->presence.Find(keys[i].c_str());
        out += "presence ";
        // Presence keys and values come from the client and may hold line breaks, which would look
        // like further lines of this listing.
        out += PlatformWire_Clean(keys[i].c_str(), kMaxKeyBytes);
        out += " \"";
        out += PlatformWire_Clean(entry->value.c_str(), kMaxValueBytes);
        out += "\"\n";
    }
    for (const char* stat : kWorldStatNames) {
        int32 value = 0;
        user->stats.GetInt(stat, value, 0);
        out += zadStr::Format("stat %s %d\n", stat, value);
    }
    for (uint32 i = 0; i < user->achievements.Length(); ++i) {
        const char* title = "";
        for (const Achievement& a : kWorldAchievements) {
            if (WorldTextEquals(user->achievements[i], a.id)) {
                title = a.title;
            }
        }
        out += zadStr::Format("achievement %s \"%s\"\n", user->achievements[i].c_str(), title);
    }
    return true;
}

// Writes a "user" line for each user, followed by the stats and achievements that belong to it,
// such as "user player1", "stat gold 120" and "ach corvath_exo". The order matters, because
// LoadText gives each line to the last user above it.
void zadPlatformWorld::SaveText(zadStr& out) const
{
    out.Clear();
    for (uint32 u = 0; u < m_aUsers.Length(); ++u) {
        const User& user = m_aUsers[u];
        out += "user ";
        out += user.name;
        out += "\n";
        for (const char* stat : kWorldStatNames) {
            int32 value = 0;
            if (user.stats.GetInt(stat, value, 0)) {
                out += zadStr::Format("stat %s %d\n", stat, value);
            }
        }
        for (uint32 i = 0; i < user.achievements.Length(); ++i) {
            out += "ach ";
            out += user.achievements[i];
            out += "\n";
        }
    }
}

// Reads what SaveText wrote and adds it to the users already present. Unknown stats, unknown
// achievements and lines of no known form are skipped; only a line that is too long or a world
// that is full stops the load, and what was read before that stays.
bool zadPlatformWorld::LoadText(const char* text, int32 length)
{
    User* current = nullptr;
    int32 pos = 0;
    while (pos < length) {
        int32 end = pos;
        while (end < length && text[end] != '\n') {
            ++end;
        }
        // The bound fits the 208-byte buffers: a line of 200 bytes and its closing zero take 201,
        // and the %200s below cannot write more than that.
        if (end - pos > 200) {
            return false;
        }
        char line[208];
        std::memcpy(line, text + pos, size_t(end - pos));
        line[end - pos] = '\0';
        pos = end + 1;
        char word[208];
        char arg[208];
        long value = 0;
        if (std::sscanf(line, "user %200s", word) == 1) {
            uint64 id = 0;
            if (!SignIn(word, id)) {
                if (int32(m_aUsers.Length()) >= kMaxUsers) {
                    return false;
                }
                // A name that is not valid drops the whole user: without a current user, the stat
                // and ach lines that follow are ignored up to the next user line, and do not land
                // on the previous one.
                current = nullptr;
                continue;
            }
            current = FindUserById(id);
        } else if (current != nullptr && std::sscanf(line, "stat %200s %ld", arg, &value) == 2) {
            if (IsStatName(arg) && value >= INT32_MIN && value <= INT32_MAX) {
                current->stats.Set(arg, zadStr::FromInt(int32(value)).c_str());
            }
        } else if (current != nullptr && std::sscanf(line, "ach %200s", arg) == 1) {
            // Loaded achievements do not enter pendingAchievements, so old unlocks are not
            // announced again by the next Store.
            if (IsAchievementId(arg) && !PlatformText_Contains(current->achievements, arg)) {
                current->achievements.Push(zadStr(arg));
            }
        }
    }
    return true;
}

// Writes a temporary file beside the target and renames it over the target at the end. As a rename
// replaces the name in one step, a write that fails on the way leaves the earlier save in place.
bool zadPlatformWorld::Save(const char* path) const
{
    zadStr text;
    SaveText(text);
    const zadStr temp = zadStr(path) + ".tmp";
    // O_TRUNC clears a temporary file left by an earlier run, O_NOFOLLOW refuses one that is a
    // symbolic link, and 0600 lets only the owner read it.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const char* data = text.c_str();
    int32 left = text.Length();
    while (left > 0) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped until
        // nothing is left.
        const ssize_t wrote = ::write(fd, data, size_t(left));
        if (wrote <= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        data += wrote;
        left -= int32(wrote);
    }
    // The data is forced out before the rename, so that the final name does not come to stand for
    // content that has yet to reach the disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), path) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Reads the file into memory and leaves the parsing to LoadText. A file that cannot be opened, as
// on a first run, returns false and changes nothing.
bool zadPlatformWorld::Load(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    constexpr int32 kLimit = 1 << 20;
    zadStr text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof(chunk));
        if (got <= 0) {
            break;
        }
        text.Append(chunk, int(got));
        // Checked after each chunk, so a file over 1 MiB (1048576 bytes) is given up at most one
        // chunk past the limit, before any of it is parsed.
        if (text.Length() > kLimit) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return LoadText(text.c_str(), text.Length());
}

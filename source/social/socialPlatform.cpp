/*
 * Runs the engine's social interfaces on the platform SDK: it creates the SDK, registers
 * listeners, starts the sign-in and keeps local copies of user names, achievements and statistics.
 * SocialPlatform_Install must replace the global pointers first; Init then registers the listeners
 * before it asks for the sign-in, and Update lets the SDK deliver its events. Questions about an
 * achievement or a statistic go out without waiting, so the wanted change is kept in a list and
 * finished when the answer comes. Calls on the SDK run inside PLATFORM_GUARD, which turns a thrown
 * error into a log line and a fallback result.
 */
#include "social/socialPlatform.h"

#include "core/cvar.h"
#include "core/defManager.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/delegate.h"
#include "framework/dict.h"
#include "platform/platformApp.h"
#include "social/platform/platformClient.h"
#include "social/platform/platformWorld.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace zadPlatformSDK;

// A non-empty value wins over the platform's persona name as well, because ImplGetUserName looks
// here first.
ZAD_CVAR_DEFINE(playername, "playername", "", "A player name to use if no social service is available",
                CVF_STRING | CVF_ARCHIVE);
// Init reads this and platform_user only while no SDK exists, so a later change does not reach an
// SDK already made. A "+set" on the command line wins over both.
ZAD_CVAR_DEFINE(platform_service, "platform_service", "",
                "The online platform service as host:port (empty: offline)", CVF_STRING | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(platform_user, "platform_user", "", "The user this process signs in to the platform service as",
                CVF_STRING | CVF_ARCHIVE);

namespace {

// Null until a message opens it, and null again after PlatformLog_Close.
FILE* sPlatformLogFile = nullptr;
zadStr sPlatformLogFolder;

// Uses the folder from PlatformLog_SetFolder, else the application's preference folder. Without
// either, or when opening fails, the file stays null and PlatformLog carries on without it.
void PlatformLogOpen()
{
    zadStr folder = sPlatformLogFolder;
    if (folder.IsEmpty() && zadPlatform::cApp != nullptr) {
        zadPlatform::cApp->GetPrefPath(folder, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
    }
    if (folder.IsEmpty()) {
        return;
    }
    if (folder.c_str()[folder.Length() - 1] != '/') {
        folder += "/";
    }
    folder += "zadPlatform.log";
    // Each opening starts an empty file that only its owner may read or write. O_NOFOLLOW makes
    // the open fail when the log's name is a symbolic link, so the truncation cannot hit the file
    // behind it, and O_CLOEXEC keeps the descriptor out of programs this process starts.
    const int fd = ::open(folder.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    // On success the stream owns the descriptor and fclose closes it; on failure nobody does, so
    // it is closed by hand.
    sPlatformLogFile = ::fdopen(fd, "w");
    if (sPlatformLogFile == nullptr) {
        ::close(fd);
    }
}

// Texts for the kind of an IError as PlatformGuard_Report logs it. They are literals, so the
// caller may keep the pointer.
const char* PlatformErrorKind(int32 kind)
{
    switch (kind) {
    case 0:
        return "Unauthorized access";
    case 1:
        return "Invalid argument";
    case 2:
        return "Invalid state";
    case 3:
        return "Runtime error";
    default:
        return "Unknown";
    }
}

IPlatform* PlatformSDK()
{
    return zad::cPlatformSDK;
}

struct PlatformAuthListener final : IAuthListener {
    void OnAuthSuccess() override;
    void OnAuthFailure(int32 reason) override
    {
        PlatformLog("Online platform: Failed to authorize with the platform client: %s\n",
                    PlatformAuth_ReasonText(reason));
    }
    void OnAuthLost() override { PlatformLog("Warning: Online platform authorization lost\n"); }
};

struct PlatformOverlayStateListener final : IOverlayInitializationStateChangeListener {
    void OnOverlayStateChanged(int32 state) override
    {
        static const char* const kNames[] = {"Undefined", "Not Supported", "Disabled", "Failed to Initialize",
                                             "Initialized"};
        // The state is a number from the platform, so it is checked before it indexes the table: 4
        // gives "Initialized", 5 or -1 gives "Unknown".
        PlatformLog("Platform overlay initialization state changed to '%s'\n",
                    state >= 0 && state <= 4 ? kNames[state] : "Unknown");
    }
};

struct PlatformOverlayVisibilityListener final : IOverlayVisibilityChangeListener {
    void OnOverlayVisibilityChanged(bool visible) override
    {
        PlatformLog("Platform overlay visibility state changed to %d\n", visible ? 1 : 0);
    }
};

struct PlatformPersonaListener final : IPersonaDataChangedListener {
    void OnPersonaDataChanged(uint64 userId, uint32 mask) override;
};

// Passes the platform's confirmation of an unlock on to the achievements object. It holds a plain
// pointer to that object, so the listener must be released before the object goes; Shutdown of the
// achievements does this.
struct PlatformAchChangeListener final : IAchievementChangeListener {
    explicit PlatformAchChangeListener(zadSocialAchievementsPlatform* owner) : m_pOwner(owner) {}
    void OnAchievementUnlocked(const char* id) override { m_pOwner->OnUnlocked(id); }
    zadSocialAchievementsPlatform* m_pOwner;
};

struct PlatformAchRetrieveListener final : IUserStatsAndAchievementsRetrieveListener {
    void OnUserStatsAndAchievementsRetrieveSuccess(uint64) override
    {
        PlatformLog("Successfully retrieved user stats and achievements\n");
    }
    void OnUserStatsAndAchievementsRetrieveFailure(uint64, uint32 reason) override
    {
        PlatformLog("Warning: failed to retrieve stats and achievements; reason = %u\n", reason);
    }
};

struct PlatformAchStoreListener final : IStatsAndAchievementsStoreListener {
    void OnUserStatsAndAchievementsStoreFailure(uint32 reason) override
    {
        PlatformLog("Online platform stats and achievements store failed; reason = %u\n", reason);
    }
};

// ---- user names ----
struct PlatformCachedName {
    uint64 id = 0;
    zadStr name;
};
// Counts as valid only together with sPlatformLocalIdKnown. An id of 0 means no user yet and is
// not remembered as known.
uint64 sPlatformLocalUserId = 0;
bool sPlatformLocalIdKnown = false;
// One entry for each user id, because PlatformCacheName overwrites the name of an id it finds.
// Entries stay until Reset.
zadArray<PlatformCachedName> sPlatformNames;
// Return buffers of GetLocalUserName and GetRemoteUserName. The next call of the same function
// clears its buffer, so a caller must copy a name it wants to keep.
char sPlatformLocalName[zadPlatformUser::kNameBytes];
char sPlatformRemoteName[zadPlatformUser::kNameBytes];
PlatformPersonaListener* sPlatformPersonaListener = nullptr;

// Null when the id has no cached name. The result points into the table, so it must not be held
// across a call that adds names or clears them.
const zadStr* PlatformCachedNameOf(uint64 id)
{
    for (uint32 i = 0; i < sPlatformNames.Length(); ++i) {
        if (sPlatformNames[i].id == id) {
            return &sPlatformNames[i].name;
        }
    }
    return nullptr;
}

void PlatformCacheName(uint64 id, const char* name)
{
    for (uint32 i = 0; i < sPlatformNames.Length(); ++i) {
        if (sPlatformNames[i].id == id) {
            sPlatformNames[i].name = name;
            return;
        }
    }
    PlatformCachedName entry;
    entry.id = id;
    entry.name = name;
    sPlatformNames.Push(entry);
}

// A name the platform gave: cut to 29 bytes, control characters replaced.
void PlatformCleanName(char* buffer)
{
    // The terminator goes in first, so the loop below ends inside the buffer even when the
    // platform filled it completely.
    buffer[zadPlatformUser::kNameBytes - 1] = '\0';
    for (char* p = buffer; *p != '\0'; ++p) {
        // The cast matters where char is signed: without it, bytes from 0x80 up would compare as
        // negative and every non-ASCII letter would become '?'.
        if (uint8(*p) < 0x20 || uint8(*p) == 0x7F) {
            *p = '?';
        }
    }
}

constinit zadSocialManagerPlatform* sPlatformManagerPtr = nullptr;

} // namespace

// ---------------------------------------------------------------------------------------------
// Log and guard

void PlatformLog(const char* format, ...)
{
    // While there is no file each message tries to open it again, so logging to the file starts as
    // soon as a folder is available.
    if (sPlatformLogFile == nullptr) {
        PlatformLogOpen();
    }
    if (sPlatformLogFile != nullptr) {
        va_list args;
        va_start(args, format);
        std::vfprintf(sPlatformLogFile, format, args);
        va_end(args);
        // Flushed after every message, so the lines written so far are not lost with the stream's
        // buffer if the process dies.
        std::fflush(sPlatformLogFile);
    }
    if (zadPlatform::cApp != nullptr) {
        // vfprintf has used up the first argument list, so a second one is started for the
        // application's log.
        va_list args;
        va_start(args, format);
        zadPlatform::cApp->VWarning(format, args);
        va_end(args);
    }
}

// Closes the current file so that the next message opens one in the new folder. Null or an empty
// text goes back to the preference folder.
void PlatformLog_SetFolder(const char* folder)
{
    PlatformLog_Close();
    sPlatformLogFolder = folder != nullptr ? folder : "";
}

// Does nothing when no file is open. A later message opens the log again, and that empties what
// was written before, so close it only when the old lines are no longer needed.
void PlatformLog_Close()
{
    if (sPlatformLogFile != nullptr) {
        std::fclose(sPlatformLogFile);
        sPlatformLogFile = nullptr;
    }
}

// A null error stands for an exception of unknown type, for which only the place can be logged.
// The error's name is cleaned and cut to 127 bytes, as a control byte such as a line break would
// split the log line.
void PlatformGuard_Report(const char* file, int32 line, const IError* error)
{
    if (error != nullptr) {
        const zadStr name = PlatformWire_Clean(error->GetName(), 127);
        PlatformLog("Online platform exception caught at %s:%d (%s): %s\n", file, line, name.c_str(),
                    PlatformErrorKind(error->GetType()));
    } else {
        PlatformLog("Unknown exception caught at %s:%d\n", file, line);
    }
}

// Drops the folders of the build tree from a source path for the log:
// "/build/source/social/socialPlatform.cpp" becomes "social/socialPlatform.cpp". A path without
// "social/" comes back whole. The result points into the argument.
const char* PlatformGuard_File(const char* path)
{
    const char* social = std::strstr(path, "social/");
    return social != nullptr ? social : path;
}

// Registers the listener for one event type; false when there is no platform or the registration
// throws. The registrar is given a plain pointer, so the listener must live until
// PlatformUnregister.
bool PlatformRegister(IListener* listener, int32 type)
{
    PLATFORM_GUARD(return false, {
        IPlatform* sdk = PlatformSDK();
        IListenerRegistrar* registrar = sdk != nullptr ? sdk->ListenerRegistrar() : nullptr;
        if (registrar == nullptr) {
            // Thrown inside the guard on purpose of one path: a missing platform is logged and
            // answered with false just like an error from the SDK itself.
            throw IError(IError::kInvalidState, "ListenerRegistrar", "no platform");
        }
        registrar->Register(type, listener);
    });
    return true;
}

// Without a platform or registrar this quietly does nothing, so listeners can still be released
// after the platform has gone.
void PlatformUnregister(IListener* listener, int32 type)
{
    PLATFORM_GUARD((void)0, {
        if (IPlatform* sdk = PlatformSDK()) {
            if (IListenerRegistrar* registrar = sdk->ListenerRegistrar()) {
                registrar->Unregister(type, listener);
            }
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Manager

const char* PlatformAuth_ReasonText(int32 reason)
{
    switch (reason) {
    case 0:
        return "Undefined error.";
    case 1:
        return "Platform service is not installed properly or fails to start.";
    case 2:
        return "Platform service is not signed in properly.";
    case 3:
        return "Unable to communicate with backend services.";
    case 5:
        return "Username, password or session token is invalid.";
    case 6:
        return "The platform has not been initialized.";
    case 7:
        return "Unable to communicate with external service.";
    // A reason without a case of its own ends here, so the caller can print the result without a
    // null check.
    default:
        return "Unknown error.";
    }
}

// Being signed in and being logged on are separate states: a user can be signed in while offline.
// The log line depends on the second, but the request for statistics and achievements only on the
// first, so an offline user gets them too.
void PlatformAuthListener::OnAuthSuccess()
{
    IPlatform* sdk = PlatformSDK();
    PLATFORM_GUARD(return, {
        if (sdk == nullptr || sdk->User() == nullptr) {
            return;
        }
        if (!sdk->User()->IsLoggedOn()) {
            PlatformLog("Online platform: Successfully signed in, but in the offline mode\n");
        } else {
            const zadStr name =
                PlatformWire_Clean(sdk->Friends() != nullptr ? sdk->Friends()->GetPersonaName() : "", 29);
            PlatformLog("Online platform: Successfully signed in as '%s'\n", name.c_str());
        }
        if (sdk->User()->SignedIn() && sdk->Stats() != nullptr) {
            sdk->Stats()->RequestUserStatsAndAchievements();
        }
    });
}

namespace {
// The value of "+set name value" on the command line, else the cvar's.
zadStr PlatformSetting(char** argv, const char* name, zadCvar& cvar)
{
    // The cvar's value is only the starting point. The scan runs to the end of the arguments, so
    // the last match wins: "+set platform_user a +set platform_user b" gives "b".
    zadStr value(cvar.GetString());
    if (argv == nullptr) {
        return value;
    }
    for (int32 i = 0; argv[i] != nullptr; ++i) {
        // The argument list ends with a null, so each following argument is tested before it is
        // read. A trailing "+set platform_user" without a value is ignored.
        if (std::strcmp(argv[i], "+set") == 0 && argv[i + 1] != nullptr && std::strcmp(argv[i + 1], name) == 0 &&
            argv[i + 2] != nullptr) {
            value = argv[i + 2];
            // Steps over the name and the value, so a value that happens to read "+set" is not
            // taken for the start of another setting.
            i += 2;
        }
    }
    return value;
}
} // namespace

// Init takes an empty address to mean offline, so a malformed setting leads to offline play with a
// warning instead of a failed start. An empty setting passes through without the warning.
zadStr PlatformService_CheckedAddress(const zadStr& setting)
{
    if (setting.IsEmpty() || PlatformService_ParseAddress(setting.c_str(), nullptr, nullptr)) {
        return setting;
    }
    PlatformLog("Warning: Online platform: platform_service \"%s\" is not host:port (an IPv4 address or "
                "localhost, a port 1-65535); playing offline\n",
                setting.c_str());
    return zadStr();
}

// The order matters: the SDK must exist before listeners can register with it, and the listeners
// and lobby services must be in place before SignIn, so that its outcome finds someone to tell.
// False is returned when the SDK's Init throws or the sign-in listener cannot be registered.
bool zadSocialManagerPlatform::Init(char** argv)
{
    sPlatformManagerPtr = this;
    // The transport is a function-local static, built by the first Init and kept until the program
    // ends, so the global pointer stays valid after Shutdown.
    zad::cLobbyTransport = [] {
        static zadNetworkUDPPlatform sPlatformTransport;
        return &sPlatformTransport;
    }();
    // An SDK that is already there, put in place beforehand or left from an earlier Init, is kept,
    // and the settings are not read again.
    if (zad::cPlatformSDK == nullptr) {
        const zadStr service = PlatformService_CheckedAddress(PlatformSetting(argv, "platform_service", platform_service));
        zadStr user = PlatformSetting(argv, "platform_user", platform_user);
        zadStr statePath;
        // Offline the user is "local" whatever platform_user says, and platformStats.txt in the
        // preference folder is handed over as the state file. With a service, or without a
        // preference folder, the state path stays empty.
        if (service.IsEmpty()) {
            user = "local";
            if (zadPlatform::cApp != nullptr) {
                zadPlatform::cApp->GetPrefPath(statePath, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
                if (!statePath.IsEmpty()) {
                    if (statePath.c_str()[statePath.Length() - 1] != '/') {
                        statePath += "/";
                    }
                    statePath += "platformStats.txt";
                }
            }
        }
        zad::cPlatformSDK = PlatformSDK_Create(service.c_str(), user.c_str(), statePath.c_str());
    }
    PLATFORM_GUARD(return false, {
        InitOptions options;
        PlatformSDK()->Init(options);
    });
    m_pAuthListener = PlatformMakeListener<PlatformAuthListener>(kAuth);
    if (m_pAuthListener == nullptr) {
        return false;
    }
    InitOverlay();
    zadPlatformUser::InitUser();
    zad::cLobbyMgr->Init();
    zad::cLobby->Init();
    SignIn();
    // Added only after the steps that can fail, so a start that returned false leaves no handler
    // behind. Shutdown removes it by the same event name and object.
    zadDelegateTable::GetSocial().Add("SetPresence", this, &zadSocialManagerPlatform::OnSetPresence);
    m_bInitialised = true;
    return true;
}

// Sends each key of the dictionary as one rich-presence entry. Keys sent earlier that are absent
// from this dictionary are not touched.
void zadSocialManagerPlatform::OnSetPresence(zadDict& presence)
{
    PLATFORM_GUARD(return, {
        IFriends* friends = PlatformSDK() != nullptr ? PlatformSDK()->Friends() : nullptr;
        if (friends == nullptr) {
            return;
        }
        zadArray<zadStr> keys;
        presence.GetKeys(keys);
        for (uint32 i = 0; i < keys.Length(); ++i) {
            const zadDictEntry* entry = presence.Find(keys[i].c_str());
            friends->SetRichPresence(keys[i].c_str(), entry != nullptr ? entry->value.c_str() : "");
        }
    });
}

// Both listeners only write to the log, so Init goes on even when one of them could not be
// registered.
void zadSocialManagerPlatform::InitOverlay()
{
    m_pOverlayStateListener = PlatformMakeListener<PlatformOverlayStateListener>(kOverlayState);
    m_pOverlayVisibilityListener = PlatformMakeListener<PlatformOverlayVisibilityListener>(kOverlayVisibility);
}

void zadSocialManagerPlatform::InitServices()
{
    InitOverlay();
    zadPlatformUser::InitUser();
    zad::cLobbyMgr->Init();
    zad::cLobby->Init();
}

// Only starts the sign-in. The outcome arrives through PlatformAuthListener, so a return from here
// does not mean that the user is signed in.
void zadSocialManagerPlatform::SignIn()
{
    PLATFORM_GUARD(return, {
        if (IUser* user = PlatformSDK()->User()) {
            user->SignIn(0, 0);
        }
    });
}

// Takes the services down in the reverse of the order Init brought them up: lobby, lobby list,
// user names, overlay. The achievements' listeners go as well, though it was their own Load that
// registered them.
void zadSocialManagerPlatform::ShutdownServices()
{
    zad::cLobby->Shutdown();
    zad::cLobbyMgr->Shutdown();
    zadPlatformUser::ShutdownUser();
    PlatformReleaseListener(m_pOverlayVisibilityListener, kOverlayVisibility);
    PlatformReleaseListener(m_pOverlayStateListener, kOverlayState);
    zad::cAchievements->Shutdown();
}

// Listeners are released while the SDK still runs, because unregistering goes through its
// registrar; the SDK itself is stopped last. Without an SDK there is nothing to undo.
void zadSocialManagerPlatform::Shutdown()
{
    if (PlatformSDK() == nullptr) {
        return;
    }
    zadDelegateTable::GetSocial().Remove("SetPresence", this);
    ShutdownServices();
    PlatformReleaseListener(m_pAuthListener, kAuth);
    PLATFORM_GUARD((void)0, { PlatformSDK()->Shutdown(); });
    m_bInitialised = false;
}

// With an SDK, ProcessData takes the place of the base version, so "OnUpdate" is raised only while
// there is none. It must be called regularly for the platform's events to reach the listeners.
void zadSocialManagerPlatform::Update()
{
    if (PlatformSDK() == nullptr) {
        zadSocialManager::Update();
        return;
    }
    PLATFORM_GUARD(return, { PlatformSDK()->ProcessData(); });
}

bool zadSocialManagerPlatform::InOverlay()
{
    // State 4 is "Initialized" in the state listener's table; the visible flag counts only in that
    // state. A failing call reads as no overlay.
    PLATFORM_GUARD(return false, {
        IUtils* utils = PlatformSDK() != nullptr ? PlatformSDK()->Utils() : nullptr;
        if (utils == nullptr) {
            return false;
        }
        return utils->GetOverlayState() == 4 && utils->IsOverlayVisible();
    });
    return false;
}

// ---------------------------------------------------------------------------------------------
// Sign-in

zadStr zadSocialSignInPlatform::ImplGetUserName()
{
    // Three sources are tried in order: the playername cvar, the persona name of a logged-on user,
    // and the USERNAME environment variable. Each is cleaned and cut to kNameBytes - 1 bytes. The
    // result may be empty, which GetUserName handles.
    const char* chosen = playername.GetString();
    if (chosen != nullptr && chosen[0] != '\0') {
        return PlatformWire_Clean(chosen, zadPlatformUser::kNameBytes - 1);
    }
    IPlatform* sdk = PlatformSDK();
    bool online = false;
    PLATFORM_GUARD(online = false, { online = sdk != nullptr && sdk->User() != nullptr && sdk->User()->IsLoggedOn(); });
    // A logged-on user without a persona name returns an empty text from here and does not fall
    // through to USERNAME, so GetUserName shows "Player".
    if (online) {
        zadStr name;
        PLATFORM_GUARD(name.Clear(), {
            if (sdk->Friends() != nullptr) {
                name = PlatformWire_Clean(sdk->Friends()->GetPersonaName(), zadPlatformUser::kNameBytes - 1);
            }
        });
        return name;
    }
    const char* env = std::getenv("USERNAME");
    return PlatformWire_Clean(env != nullptr ? env : "", zadPlatformUser::kNameBytes - 1);
}

// All local players share one base name. Index 0 gets it as it is, the others get their index
// added: with the base "Player", index 1 becomes "Player<1>".
zadStr zadSocialSignInPlatform::GetUserName(int32 localIndex)
{
    zadStr name = ImplGetUserName();
    if (name.IsEmpty()) {
        name = "Player";
    }
    if (localIndex == 0) {
        return name;
    }
    if (name.Length() > 27) {
        name = name.Left(27);
    }
    name += zadStr::Format("<%d>", localIndex);
    return name;
}

uint64 zadSocialSignInPlatform::GetLocalUserID()
{
    return *zadPlatformUser::GetLocalUserID();
}

// Asks whether the user is signed in, not whether they are logged on, so a user signed in offline
// passes. A failing SDK call counts as not signed in, and message is written only on refusal.
bool zadSocialSignInPlatform::CheckMultiplayerPermissions(zadStr& message, bool unused)
{
    bool signedIn = false;
    PLATFORM_GUARD(signedIn = false, {
        IPlatform* sdk = PlatformSDK();
        signedIn = sdk != nullptr && sdk->User() != nullptr && sdk->User()->SignedIn();
    });
    if (!signedIn) {
        message = "User is not signed in.";
        return false;
    }
    return true;
}

bool zadSocialSignInPlatform::GetUserAvatar(zadArray<uint8>& rgba, int32& width, int32& height)
{
    constexpr uint32 kMaxAvatarBytes = 254u * 254u * 4u;
    const uint64 id = GetLocalUserID();
    IPlatform* sdk = PlatformSDK();
    if (id == 0 || sdk == nullptr) {
        return false;
    }
    zadArray<uint8> pixels;
    // The picture's size is known only after the call, so the buffer has room for the largest one
    // accepted: 254 x 254 x 4 = 258064 bytes.
    uint8* buffer = pixels.PushSlots(kMaxAvatarBytes);
    uint32 w = 0;
    uint32 h = 0;
    bool got = false;
    // The offline account has no picture of its own.
    PLATFORM_GUARD(got = false, {
        IFriends* friends = sdk->Friends();
        got = sdk->User() != nullptr && sdk->User()->IsLoggedOn() && friends != nullptr &&
              friends->GetAvatarRGBA(id, buffer, kMaxAvatarBytes, w, h);
    });
    // Checked before the outputs are touched, so on false the caller's array and sizes keep their
    // old contents. The limits also keep w * h * 4 within the buffer: a 32 x 32 picture copies
    // 4096 bytes.
    if (!got || w == 0 || h == 0 || w > 254 || h > 254) {
        return false;
    }
    rgba.Clear();
    uint8* out = rgba.PushSlots(w * h * 4u);
    std::memcpy(out, buffer, w * h * 4u);
    width = int32(w);
    height = int32(h);
    return true;
}

// ---------------------------------------------------------------------------------------------
// User names

uint64* zadPlatformUser::GetLocalUserID()
{
    // An id is remembered only once it is not 0, so calls made before the sign-in has finished ask
    // again instead of fixing 0 for good. The pointer returned is always that of the shared
    // variable.
    if (!sPlatformLocalIdKnown) {
        PLATFORM_GUARD(return &sPlatformLocalUserId, {
            IPlatform* sdk = PlatformSDK();
            if (sdk != nullptr && sdk->User() != nullptr) {
                sPlatformLocalUserId = sdk->User()->GetUserID();
                sPlatformLocalIdKnown = sPlatformLocalUserId != 0;
            }
        });
    }
    return &sPlatformLocalUserId;
}

// Answers from the cache once the local id is known, else asks the platform and caches the name.
// The result can be empty but is not null, and points either into the cache or into the shared
// buffer.
const char* zadPlatformUser::GetLocalUserName()
{
    sPlatformLocalName[0] = '\0';
    if (sPlatformLocalIdKnown && sPlatformLocalUserId != 0) {
        if (const zadStr* cached = PlatformCachedNameOf(sPlatformLocalUserId)) {
            return cached->c_str();
        }
    }
    PLATFORM_GUARD(return sPlatformLocalName, {
        IPlatform* sdk = PlatformSDK();
        if (sdk == nullptr) {
            return sPlatformLocalName;
        }
        if (sdk->Friends() != nullptr) {
            sdk->Friends()->GetPersonaNameCopy(sPlatformLocalName, kNameBytes);
            PlatformCleanName(sPlatformLocalName);
            PlatformLog("Local user name set to '%s'\n", sPlatformLocalName);
        }
        if (sdk->User() != nullptr) {
            if (!sPlatformLocalIdKnown) {
                sPlatformLocalUserId = sdk->User()->GetUserID();
            }
            // The cache is keyed by id, so without one the name is returned from the buffer and
            // the next call asks again.
            if (sPlatformLocalUserId == 0) {
                return sPlatformLocalName;
            }
            sPlatformLocalIdKnown = true;
            // An empty name is kept out of the cache, since a cached name is returned without
            // asking the platform again.
            if (sPlatformLocalName[0] != '\0') {
                PlatformCacheName(sPlatformLocalUserId, sPlatformLocalName);
            }
        }
    });
    return sPlatformLocalName;
}

// Asks the platform only for a name that is not cached. An empty result means that the platform
// has no name yet; it is not cached, so a later call tries again.
const char* zadPlatformUser::GetRemoteUserName(uint64 userId)
{
    sPlatformRemoteName[0] = '\0';
    if (userId != 0) {
        if (const zadStr* cached = PlatformCachedNameOf(userId)) {
            return cached->c_str();
        }
    }
    PLATFORM_GUARD(return sPlatformRemoteName, {
        IPlatform* sdk = PlatformSDK();
        if (sdk != nullptr && sdk->Friends() != nullptr) {
            sdk->Friends()->GetFriendPersonaNameCopy(userId, sPlatformRemoteName, kNameBytes);
            PlatformCleanName(sPlatformRemoteName);
            // An online platform may not know the name yet (it is told when it comes).
            if (sPlatformRemoteName[0] != '\0') {
                PlatformLog("Remote user %llu name retrieved as '%s'\n", (unsigned long long)userId,
                            sPlatformRemoteName);
                PlatformCacheName(userId, sPlatformRemoteName);
            }
        }
    });
    return sPlatformRemoteName;
}

// Puts the new name into the cache first and then tells the lobby and the "OnUserNameUpdate"
// handlers. The order is needed because GetRemoteUserName answers from the cache, and would
// otherwise hand on the old name.
void PlatformPersonaListener::OnPersonaDataChanged(uint64 userId, uint32 mask)
{
    // Only a mask with bit 0 set refreshes the name: 3 is handled, 6 is ignored.
    if ((mask & 1u) == 0) {
        return;
    }
    PLATFORM_GUARD((void)0, {
        IPlatform* sdk = PlatformSDK();
        if (sdk != nullptr && sdk->Friends() != nullptr) {
            char buffer[zadPlatformUser::kNameBytes];
            buffer[0] = '\0';
            sdk->Friends()->GetFriendPersonaNameCopy(userId, buffer, zadPlatformUser::kNameBytes);
            PlatformCleanName(buffer);
            if (buffer[0] != '\0') {
                PlatformCacheName(userId, buffer);
            }
        }
    });
    if (userId != 0) {
        uint64 id = userId;
        zadStr name(zadPlatformUser::GetRemoteUserName(userId));
        // The cast gives null when cLobby is still the offline default, which has no OnUserName.
        // The platform's lobby is told even when the name is empty.
        if (zadSocialLobbyPlatform* lobby = dynamic_cast<zadSocialLobbyPlatform*>(zad::cLobby)) {
            lobby->OnUserName(userId, name.c_str());
        }
        // A platform without a name for the user renames nobody.
        if (!name.IsEmpty()) {
            zadDelegateTable::GetSocial().Execute("OnUserNameUpdate", id, name);
        }
    }
}

// While a listener is held, another call changes nothing, so the same user event is not handled
// twice.
void zadPlatformUser::InitUser()
{
    if (sPlatformPersonaListener == nullptr) {
        sPlatformPersonaListener = PlatformMakeListener<PlatformPersonaListener>(kPersonaDataChanged);
    }
}

void zadPlatformUser::ShutdownUser()
{
    PlatformReleaseListener(sPlatformPersonaListener, kPersonaDataChanged);
}

void zadPlatformUser::Reset()
{
    sPlatformLocalUserId = 0;
    sPlatformLocalIdKnown = false;
    sPlatformNames.Clear();
    delete sPlatformPersonaListener;
    sPlatformPersonaListener = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Achievements and statistics

zadSocialAchievementsPlatform::~zadSocialAchievementsPlatform() = default;

namespace {
bool PlatformCheatsUsed()
{
    return zad::cSocial != nullptr && zad::cSocial->CheatsUsed();
}

// Mods count as mounted when the package file system returns a non-empty list; without a package
// file system there are none.
bool PlatformModMounted()
{
    zadStr mods;
    if (zad::cPakFile != nullptr) {
        zad::cPakFile->GetModList(mods, ',');
    }
    return !mods.IsEmpty();
}
} // namespace

// Translates the game's achievement name to the platform's id, or returns null for a null or
// unknown name. The result points into m_aIds, so it lasts only until Load or LoadText rebuilds
// that list.
const zadStr* zadSocialAchievementsPlatform::FindId(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    for (uint32 i = 0; i < m_aIds.Length(); ++i) {
        if (std::strcmp(m_aIds[i].name.c_str(), name) == 0) {
            return &m_aIds[i].id;
        }
    }
    // Each unknown name is logged once, and after 64 different names no more are, so a caller that
    // repeats a wrong name can fill neither the log nor the list.
    if (!PlatformText_Contains(m_aWarned, name) && m_aWarned.Length() < 64) {
        m_aWarned.Push(zadStr(name));
        PlatformLog("Warning: unknown achievement '%s'\n", PlatformWire_Clean(name, 64).c_str());
    }
    return nullptr;
}

bool zadSocialAchievementsPlatform::LoadText(const char* text)
{
    zadDefManager defs;
    const int64 size = int64(std::strlen(text));
    char* buffer = static_cast<char*>(zadTaggedMemory::Malloc(size_t(size) + 1, zadTaggedMemory::StaticHeap, __FILE__, __LINE__));
    // Copies size + 1 bytes so that the terminating zero comes along.
    std::memcpy(buffer, text, size_t(size) + 1);
    defs.ParseBuffer(buffer, size);
    m_aIds.Clear();
    for (uint32 i = 0; i < defs.EntryCount(); ++i) {
        const zadStr& name = defs.EntryName(i);
        const zadDict* block = defs.GetEntry(name.c_str());
        const zadDictEntry* id = block != nullptr ? block->Find("platformID") : nullptr;
        if (id == nullptr || id->value.IsEmpty()) {
            PlatformLog("Warning: achievement '%s' has no platformID; it is left out\n",
                        PlatformWire_Clean(name.c_str(), 64).c_str());
            continue;
        }
        bool present = false;
        // A name that is already listed takes the later id instead of a second entry, because
        // FindId would stop at the first one.
        for (uint32 k = 0; k < m_aIds.Length(); ++k) {
            if (std::strcmp(m_aIds[k].name.c_str(), name.c_str()) == 0) {
                m_aIds[k].id = id->value;
                present = true;
            }
        }
        if (!present) {
            Named entry;
            entry.name = name;
            entry.id = id->value;
            m_aIds.Push(entry);
        }
    }
    // While this is false, Unlock, SetProgress, Clear, IsUnlocked and GetTitle refuse to work.
    // Statistics do not depend on it, as their names go to the platform unchanged.
    m_bLoaded = defs.EntryCount() > 0;
    return Init();
}

bool zadSocialAchievementsPlatform::Load()
{
    zadDefManager defs;
    zadStr text;
    // The file is read through the package file system, preprocessed.
    if (defs.LoadFile("achievements.txt")) {
        m_aIds.Clear();
        for (uint32 i = 0; i < defs.EntryCount(); ++i) {
            const zadStr& name = defs.EntryName(i);
            const zadDict* block = defs.GetEntry(name.c_str());
            const zadDictEntry* id = block != nullptr ? block->Find("platformID") : nullptr;
            if (id == nullptr || id->value.IsEmpty()) {
                PlatformLog("Warning: achievement '%s' has no platformID; it is left out\n",
                            PlatformWire_Clean(name.c_str(), 64).c_str());
                continue;
            }
            Named entry;
            entry.name = name;
            entry.id = id->value;
            m_aIds.Push(entry);
        }
        m_bLoaded = defs.EntryCount() > 0;
    }
    // The result says whether the listeners are registered, not whether names were read; m_bLoaded
    // tells that.
    return Init();
}

// Makes only the listeners that are missing, so it can follow every load, and one that failed to
// register gets another try.
bool zadSocialAchievementsPlatform::Init()
{
    if (m_pRetrieveListener == nullptr) {
        m_pRetrieveListener = PlatformMakeListener<PlatformAchRetrieveListener>(kStatsRetrieve);
    }
    if (m_pStoreListener == nullptr) {
        m_pStoreListener = PlatformMakeListener<PlatformAchStoreListener>(kStatsStore);
    }
    if (m_pChangeListener == nullptr) {
        m_pChangeListener = PlatformMakeListener<PlatformAchChangeListener>(kAchievementChange, this);
    }
    return m_pRetrieveListener != nullptr && m_pStoreListener != nullptr && m_pChangeListener != nullptr;
}

void zadSocialAchievementsPlatform::Shutdown()
{
    PlatformReleaseListener(m_pChangeListener, kAchievementChange);
    PlatformReleaseListener(m_pStoreListener, kStatsStore);
    PlatformReleaseListener(m_pRetrieveListener, kStatsRetrieve);
}

// First half of an unlock: the id is noted as requested and the platform is asked for its present
// state; OnAchievementRead does the rest. True means the unlock was taken or was known already,
// not that the platform has confirmed it. An id in either list is not asked about again.
bool zadSocialAchievementsPlatform::UnlockBody(const char* name)
{
    const zadStr* id = FindId(name);
    if (id == nullptr) {
        return false;
    }
    if (PlatformText_Contains(m_aUnlocked, id->c_str()) || PlatformText_Contains(m_aRequested, id->c_str())) {
        return true;
    }
    // Must come before the question: OnAchievementRead ignores an answer whose id is not in this
    // list, and the answer may come at once.
    m_aRequested.Push(*id);
    const zadStr key(*id);
    // The question goes without waiting (this runs in the game's tics); the unlock follows its
    // answer.
    PLATFORM_GUARD(return true, {
        IStats* stats = PlatformSDK() != nullptr ? PlatformSDK()->Stats() : nullptr;
        if (stats != nullptr) {
            // The callback carries its own copy of the id and a weak pointer to m_pAlive. If this
            // object has gone by the time the answer comes, the pointer has expired and the answer
            // is dropped without touching the object.
            stats->RequestAchievement(key.c_str(), [this, key, alive = std::weak_ptr<char>(m_pAlive)](bool known,
                                                                                                    bool unlocked) {
                if (!alive.expired()) {
                    OnAchievementRead(key, known, unlocked);
                }
            });
        }
    });
    return true;
}

// Second half of an unlock. An achievement the platform already has is only noted in m_aUnlocked;
// otherwise it is set now, and OnUnlocked moves the id over when the platform confirms it.
void zadSocialAchievementsPlatform::OnAchievementRead(const zadStr& id, bool known, bool unlocked)
{
    // Cleared (or confirmed) meanwhile, or a question the platform refused: nothing more.
    if (!known || !PlatformText_Contains(m_aRequested, id.c_str())) {
        return;
    }
    PLATFORM_GUARD(return, {
        IStats* stats = PlatformSDK() != nullptr ? PlatformSDK()->Stats() : nullptr;
        if (stats == nullptr) {
            return;
        }
        if (unlocked) {
            if (!PlatformText_Contains(m_aUnlocked, id.c_str())) {
                m_aUnlocked.Push(id);
            }
        } else {
            stats->SetAchievement(id.c_str());
        }
        stats->StoreStatsAndAchievements();
    });
}

// Refused without sending anything while a mod is mounted, cheats were used or no achievement
// names are loaded.
bool zadSocialAchievementsPlatform::Unlock(const char* name)
{
    if (PlatformModMounted() || PlatformCheatsUsed() || !m_bLoaded) {
        return false;
    }
    return UnlockBody(name);
}

// Partial progress is not sent anywhere; only reaching the maximum has an effect. 9 of 10 does
// nothing, 10 of 10 starts the unlock. Both return true, so the result does not tell whether an
// unlock began.
bool zadSocialAchievementsPlatform::SetProgress(const char* name, int32 current, int32 max)
{
    if (PlatformCheatsUsed() || !m_bLoaded) {
        return false;
    }
    if (current >= max) {
        (void)UnlockBody(name);
    }
    return true;
}

// Forgets the id here before telling the platform, so that an unlock question still under way
// finds it gone from m_aRequested and sets nothing. The result tells whether the id was in either
// list, even when the platform call fails.
bool zadSocialAchievementsPlatform::Clear(const char* name)
{
    if (!m_bLoaded) {
        return false;
    }
    const zadStr* id = FindId(name);
    if (id == nullptr) {
        return false;
    }
    const bool had = PlatformText_Contains(m_aRequested, id->c_str()) || PlatformText_Contains(m_aUnlocked, id->c_str());
    const zadStr copy(*id);
    PlatformText_Remove(m_aRequested, copy.c_str());
    PlatformText_Remove(m_aUnlocked, copy.c_str());
    PLATFORM_GUARD(return had, {
        if (IStats* stats = PlatformSDK() != nullptr ? PlatformSDK()->Stats() : nullptr) {
            stats->ClearAchievement(copy.c_str());
        }
    });
    return had;
}

// A requested unlock already counts as unlocked, before the platform has confirmed it.
bool zadSocialAchievementsPlatform::IsUnlocked(const char* name)
{
    if (!m_bLoaded) {
        return false;
    }
    const zadStr* id = FindId(name);
    return id != nullptr && (PlatformText_Contains(m_aUnlocked, id->c_str()) || PlatformText_Contains(m_aRequested, id->c_str()));
}

// An unknown name is returned as its own title, so there is something to show. Null means that the
// names are not loaded or the platform gave no title.
const char* zadSocialAchievementsPlatform::GetTitle(const char* name)
{
    if (!m_bLoaded) {
        return nullptr;
    }
    const zadStr* id = FindId(name);
    if (id == nullptr) {
        return name;
    }
    PLATFORM_GUARD(return nullptr, {
        IStats* stats = PlatformSDK() != nullptr ? PlatformSDK()->Stats() : nullptr;
        return stats != nullptr ? stats->GetAchievementDisplayName(id->c_str()) : nullptr;
    });
    return nullptr;
}

// The result points into m_aStats and can go stale when the table grows, so find the entry again
// after any call that might lead back to SetStat.
zadSocialAchievementsPlatform::Stat* zadSocialAchievementsPlatform::FindStat(const char* name)
{
    for (uint32 i = 0; i < m_aStats.Length(); ++i) {
        if (std::strcmp(m_aStats[i].name.c_str(), name) == 0) {
            return &m_aStats[i];
        }
    }
    return nullptr;
}

// Applies one change to a statistic whose value is known. The sum is made in 64 bits and capped:
// 2147483640 raised by 10 becomes 2147483647 instead of wrapping to a negative number.
void zadSocialAchievementsPlatform::ChangeStat(IStats& stats, Stat& entry, int32 value, bool add)
{
    if (add) {
        value = int32(int64(value) + entry.value > INT32_MAX ? INT32_MAX : int64(value) + entry.value);
    }
    // Only a higher value is kept and sent, so a set to 5 on a statistic at 8 costs no platform
    // call.
    if (value > entry.value) {
        entry.value = value;
        stats.SetStatInt(entry.name.c_str(), value);
        stats.StoreStatsAndAchievements();
    }
}

// There are three cases: a known statistic changes at once, one whose value is still awaited
// collects the change, and a new name starts the question to the platform. True means the change
// was accepted; it may be sent later, or not at all if it does not raise the value.
bool zadSocialAchievementsPlatform::SetStat(int32 unused, const char* name, int32 value, bool add)
{
    if (PlatformCheatsUsed() || name == nullptr) {
        return false;
    }
    IStats* stats = nullptr;
    PLATFORM_GUARD(return false, { stats = PlatformSDK() != nullptr ? PlatformSDK()->Stats() : nullptr; });
    if (stats == nullptr) {
        return false;
    }
    if (Stat* entry = FindStat(name)) {
        if (!entry->known) {
            PendStat(*entry, value, add);
            return true;
        }
        PLATFORM_GUARD(return false, { ChangeStat(*stats, *entry, value, add); });
        return true;
    }
    // The first touch: the platform's value is asked for without waiting (this runs in the
    // game's tics), and this change waits for it.
    Stat* entry = m_aStats.Push(Stat());
    entry->name = name;
    // Noted before the question is asked, because the answer may arrive inside RequestStatInt and
    // OnStatRead applies only what is already waiting. The entry pointer is not used after that
    // call, since the table may have moved.
    PendStat(*entry, value, add);
    const zadStr key(name);
    bool asked = false;
    PLATFORM_GUARD(asked = false, {
        stats->RequestStatInt(name, [this, key, alive = std::weak_ptr<char>(m_pAlive)](bool known, int32 read) {
            if (!alive.expired()) {
                OnStatRead(key, known, read);
            }
        });
        asked = true;
    });
    if (!asked) {
        // The question failed: the statistic counts from 0, and this change is not made.
        if (Stat* failed = FindStat(key.c_str()); failed != nullptr && !failed->known) {
            failed->known = true;
            failed->pending.Clear();
        }
        return false;
    }
    return true;
}

// For example, add 3, set 10 and add 2 collect to a raise of 5 and a floor of 12. If the platform
// then answers 4, the raise gives 9 and the floor 12; if it answers 20, the raise gives 25 and the
// floor changes nothing. Making the three changes in turn ends at 12 and 25 too.
void zadSocialAchievementsPlatform::PendStat(Stat& entry, int32 value, bool add)
{
    // The changes waiting for the value are one raise by a sum (pending[0], an add) and then a
    // floor (pending[1], a set): the same result as making each in turn on any value, in a
    // table that stays this small however long the answer takes.
    if (entry.pending.Length() == 0) {
        StatChange raise;
        raise.add = true;
        entry.pending.Push(raise);
    }
    const auto capped = [](int64 v) { return int32(v > INT32_MAX ? INT32_MAX : v); };
    if (add) {
        // Only a positive amount changes anything; it also raises the floor set before it.
        if (value <= 0) {
            return;
        }
        entry.pending[0].value = capped(int64(entry.pending[0].value) + value);
        // An add that follows a set must lift the floor too: after a set to 10, adding 2 has to
        // end at 12 or more.
        if (entry.pending.Length() > 1) {
            entry.pending[1].value = capped(int64(entry.pending[1].value) + value);
        }
        return;
    }
    // Of several sets only the highest matters, as a statistic never goes down: a set to 10 and
    // then to 7 leaves the floor at 10.
    if (entry.pending.Length() == 1) {
        StatChange floor;
        floor.value = value;
        entry.pending.Push(floor);
    } else if (value > entry.pending[1].value) {
        entry.pending[1].value = value;
    }
}

// Takes the platform's answer for a statistic and then makes the changes that waited for it, the
// raise before the floor.
void zadSocialAchievementsPlatform::OnStatRead(const zadStr& name, bool known, int32 value)
{
    Stat* entry = FindStat(name.c_str());
    // Only the first answer counts. A later one could overwrite a value that has grown since.
    if (entry == nullptr || entry->known) {
        return;
    }
    // A value the platform would not give counts from 0.
    entry->known = true;
    entry->value = known ? value : 0;
    // The waiting changes are copied out and cleared before any is made, as the entry itself may
    // move if a change leads to a new statistic being added.
    zadArray<StatChange> pending;
    for (uint32 i = 0; i < entry->pending.Length(); ++i) {
        pending.Push(entry->pending[i]);
    }
    entry->pending.Clear();
    PLATFORM_GUARD(return, {
        IStats* stats = PlatformSDK() != nullptr ? PlatformSDK()->Stats() : nullptr;
        for (uint32 i = 0; stats != nullptr && i < pending.Length(); ++i) {
            // The entry is found again: a change's answer may come at once and touch the table.
            if (Stat* current = FindStat(name.c_str())) {
                ChangeStat(*stats, *current, pending[i].value, pending[i].add);
            }
        }
    });
}

// The platform's confirmation of an unlock: the id moves from the requested list to the unlocked
// one. A repeated confirmation is neither logged nor listed a second time.
void zadSocialAchievementsPlatform::OnUnlocked(const char* id)
{
    const zadStr text(id);
    PlatformText_Remove(m_aRequested, id);
    if (!PlatformText_Contains(m_aUnlocked, id)) {
        PlatformLog("Unlocked achievement: %s\n", PlatformWire_Clean(id, 64).c_str());
        m_aUnlocked.Push(text);
    }
}

// ---------------------------------------------------------------------------------------------

void SocialPlatform_Install()
{
    // Function-local statics, built on the first call and kept until the program ends. A further
    // call only stores the same addresses again.
    static zadSocialManagerPlatform sPlatformManager;
    static zadSocialAchievementsPlatform sPlatformAchievements;
    static zadSocialLobbyPlatform sPlatformLobby;
    static zadSocialLobbyMgrPlatform sPlatformLobbyMgr;
    static zadSocialSignInPlatform sPlatformSignIn;
    static zadSocialLobbyJoinListenerPlatform sPlatformJoinListener;
    // From here on, calls through the pointers reach the platform versions; cContentManager keeps
    // its default. Code that copied a pointer earlier would go on using the offline object, so
    // this has to run before such use.
    zad::cSocial = &sPlatformManager;
    zad::cAchievements = &sPlatformAchievements;
    zad::cLobby = &sPlatformLobby;
    zad::cLobbyMgr = &sPlatformLobbyMgr;
    zad::cSocialSignIn = &sPlatformSignIn;
    zad::cLobbyJoinListener = &sPlatformJoinListener;
}


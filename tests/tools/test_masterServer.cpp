// ctest-process: shared
// corvath-master's list: heartbeats, pages of at most 199 entries continuing after the named
// entry, the lifetime, the cap, and what it drops without a word.
#include "network/networkKey.h"
#include "network/networkTransport.h"
#include "tools/masterServer/masterServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Drives zadMasterServer with hand-built datagrams and checks its list and its replies.
// MasterRequest and Heartbeat build the bytes, Handle passes them in with a sender and a time, and
// the callback stores each reply in replies, where Entries can decode a page back into addresses.
// Time is an argument rather than a clock, so lifetime and rate limit are tested without waiting.
struct MasterReply {
    std::vector<uint8> bytes;
    uint64 to;
};

std::vector<uint8> MasterRequest(uint8 type, uint32 key, const std::vector<uint8>& tail)
{
    // Sized at once: GCC 12 warns falsely about the copy of an insert that grows the vector.
    std::vector<uint8> out(5 + tail.size());
    out[0] = type;
    // The key goes high byte first: 0x12345678 becomes 12 34 56 78.
    out[1] = uint8(key >> 24);
    out[2] = uint8(key >> 16);
    out[3] = uint8(key >> 8);
    out[4] = uint8(key);
    std::copy(tail.begin(), tail.end(), out.begin() + 5);
    return out;
}

// The port is sent high byte first, 5029 (0x13A5) as 13 A5, the opposite of the order in a reply
// page.
std::vector<uint8> Heartbeat(uint16 port, uint32 key = kNetworkDefaultKey)
{
    return MasterRequest(0x0C, key, {uint8(port >> 8), uint8(port)});
}

class MasterServerTest : public ::testing::Test {
protected:
    void Handle(const std::vector<uint8>& datagram, uint64 sender, double now)
    {
        master->HandleDatagram(datagram.data(), int32(datagram.size()), sender, now,
                               [this](const uint8* data, int32 length, uint64 to) {
                                   // The bytes are copied so that a test can examine them after
                                   // HandleDatagram has returned.
                                   replies.push_back({std::vector<uint8>(data, data + length), to});
                               });
    }
    // Entries of a reply page; terminated says whether it ended with the zero entry.
    static std::vector<uint64> Entries(const std::vector<uint8>& page, bool& terminated)
    {
        std::vector<uint64> out;
        terminated = false;
        for (size_t at = 0; at + 6 <= page.size(); at += 6) {
            const uint8* e = page.data() + at;
            // A zero address or a zero port ends the page, so neither can be a listed server.
            if ((e[0] | e[1] | e[2] | e[3]) == 0 || (e[4] | e[5]) == 0) {
                terminated = true;
                break;
            }
            out.push_back(NetAddress_Make(e[3], e[2], e[1], e[0], uint16((e[5] << 8) | e[4])));
        }
        return out;
    }

    std::unique_ptr<zadMasterServer> master = std::make_unique<zadMasterServer>(360.0);
    std::vector<MasterReply> replies;
    const uint64 asker = NetAddress_Make(127, 0, 0, 1, 40000);
};

TEST_F(MasterServerTest, HeartbeatsListTheSenderWithItsPort)
{
    Handle(Heartbeat(5029), NetAddress_Make(127, 0, 0, 1, 5029), 0.0);
    Handle(Heartbeat(5029), NetAddress_Make(127, 0, 0, 1, 5029), 1.0); // again: listed once
    // Sent from port 777 but naming 5030: the entry takes its address from the sender and its port
    // from the heartbeat.
    Handle(Heartbeat(5030), NetAddress_Make(127, 0, 0, 2, 777), 1.0);
    ASSERT_EQ(master->Count(), 2);
    EXPECT_EQ(master->ServerAt(1), NetAddress_Make(127, 0, 0, 2, 5030));

    // Six zero bytes name no entry, which asks for the list from its start.
    Handle(MasterRequest(0x0B, kNetworkDefaultKey, std::vector<uint8>(6, 0)), asker, 2.0);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].to, asker);
    // The entries as the game reads them: octets last first, port low byte first, then zeros.
    EXPECT_EQ(replies[0].bytes,
              (std::vector<uint8>{1, 0, 0, 127, 0xA5, 0x13, 2, 0, 0, 127, 0xA6, 0x13, 0, 0, 0, 0, 0, 0}));
}

TEST_F(MasterServerTest, PagesOf199ContinueAfterTheNamedEntry)
{
    for (int32 i = 0; i < 450; ++i) {
        // The last octet runs from 1 to 250 and the third steps up after that, so all 450
        // addresses differ; i = 449 gives 127.3.1.200.
        master->AddServer(NetAddress_Make(127, 3, uint8(i / 250), uint8(i % 250 + 1), 1), 0.0);
    }
    std::vector<uint8> last(6, 0);
    std::vector<uint64> all;
    std::vector<size_t> sizes;
    bool terminated = false;
    // Three pages are enough; the bound of 5 keeps the loop finite if the zero entry never comes.
    for (int32 page = 0; page < 5 && !terminated; ++page) {
        replies.clear();
        Handle(MasterRequest(0x0B, kNetworkDefaultKey, last), asker, 1.0 + page);
        ASSERT_EQ(replies.size(), 1u);
        const std::vector<uint64> entries = Entries(replies[0].bytes, terminated);
        sizes.push_back(entries.size());
        all.insert(all.end(), entries.begin(), entries.end());
        // Must stop the test here, because size() - 1 below would wrap around on an empty page.
        ASSERT_FALSE(entries.empty());
        // The last entry's six bytes go back unchanged as the next request's tail, since requests
        // name an entry in the byte order of the replies.
        last.assign(replies[0].bytes.begin() + int32(entries.size() - 1) * 6,
                    replies[0].bytes.begin() + int32(entries.size()) * 6);
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{199, 199, 52}));
    EXPECT_TRUE(terminated);
    ASSERT_EQ(all.size(), 450u);
    EXPECT_EQ(all[449], NetAddress_Make(127, 3, 1, 200, 1));
}

TEST_F(MasterServerTest, DropsWhatItShouldNotAnswer)
{
    const uint64 host = NetAddress_Make(127, 0, 0, 1, 5029);
    const std::vector<std::vector<uint8>> junk = {
        Heartbeat(5029, 0x12345678),                                       // wrong key
        {0x0C, 1, 2},                                                      // short
        MasterRequest(0x0B, kNetworkDefaultKey, {0, 0, 0}),                // short request
        MasterRequest(0x0B, kNetworkDefaultKey, std::vector<uint8>(7, 0)), // long request
        Heartbeat(0),                                                      // port 0
        MasterRequest(0x0D, kNetworkDefaultKey, {0, 0}),                   // unknown type
    };
    for (const std::vector<uint8>& d : junk) {
        // All share one sender and time but stay well below twenty datagrams, so the rate limit is
        // not what drops them.
        Handle(d, host, 0.0);
    }
    EXPECT_EQ(master->Count(), 0);
    EXPECT_TRUE(replies.empty());
    Handle(Heartbeat(5029), NetAddress_Make(224, 0, 0, 1, 5029), 0.0); // not one host's address
    EXPECT_EQ(master->Count(), 0);
}

TEST_F(MasterServerTest, EntriesExpireAndTheTableIsCapped)
{
    Handle(Heartbeat(5029), NetAddress_Make(127, 0, 0, 1, 5029), 0.0);
    // An entry exactly as old as the 360 second lifetime stays; at 361 it goes.
    master->Expire(360.0);
    EXPECT_EQ(master->Count(), 1);
    master->Expire(361.0);
    EXPECT_EQ(master->Count(), 0);
    for (int32 i = 0; i < zadMasterServer::kMaxServers + 10; ++i) {
        // The two low bytes of i become the last octets, which keeps the addresses distinct, so
        // only the cap can hold the count down.
        master->AddServer(NetAddress_Make(127, 4, uint8(i >> 8), uint8(i), 1), 0.0);
    }
    EXPECT_EQ(master->Count(), zadMasterServer::kMaxServers);
}

TEST_F(MasterServerTest, EachSourceGetsTwentyDatagramsASecond)
{
    for (int32 i = 0; i < 50; ++i) {
        Handle(MasterRequest(0x0B, kNetworkDefaultKey, std::vector<uint8>(6, 0)), asker, 5.5);
    }
    EXPECT_EQ(replies.size(), 20u);
    // Only half a second later the same source is answered again, so it need not wait a full
    // second after its twentieth datagram.
    Handle(MasterRequest(0x0B, kNetworkDefaultKey, std::vector<uint8>(6, 0)), asker, 6.0);
    EXPECT_EQ(replies.size(), 21u);
}

} // namespace

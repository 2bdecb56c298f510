// The game's network service pointer: its constant-initialised object hands every operation of
// the interface to the one network object. A virtual of zadNetwork that it leaves out would run
// the interface's empty default in the game (and only there: tests that swap the pointer for a
// fake never notice), so the sources are read and every virtual must be handed on.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string NetworkServiceReadSource(const std::string& relative)
{
    std::ifstream in(std::string(ZAD_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(NetworkService, EveryVirtualOfTheInterfaceIsHandedToTheNetworkObject)
{
    const std::string header = NetworkServiceReadSource("source/network/network.h");
    const std::string source = NetworkServiceReadSource("source/network/network.cpp");
    ASSERT_FALSE(header.empty());
    ASSERT_FALSE(source.empty());

    // The interface's virtual operations (the destructor aside).
    std::set<std::string> operations;
    const std::regex declared(R"(virtual\s+[\w:<>\*&\s]+?\b(\w+)\s*\()");
    for (std::sregex_iterator it(header.begin(), header.end(), declared), end; it != end; ++it) {
        operations.insert((*it)[1].str());
    }
    ASSERT_GE(operations.size(), 30u) << "the interface's operations were not found";

    // The forwarding class's body, and each operation's override in it.
    const size_t begin = source.find("class zadNetworkService");
    ASSERT_NE(begin, std::string::npos);
    const size_t close = source.find("\n};", begin);
    ASSERT_NE(close, std::string::npos);
    const std::string body = source.substr(begin, close - begin);
    for (const std::string& name : operations) {
        const std::regex forwarded("\\b" + name + R"(\s*\([^;{}]*\)\s*override\s*\{[^}]*NetworkInstance\(\)\.)" + name +
                                   R"(\s*\()");
        EXPECT_TRUE(std::regex_search(body, forwarded)) << name << " is not handed to the network object";
    }
}

} // namespace

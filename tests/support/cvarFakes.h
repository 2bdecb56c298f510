// Test doubles for the cvar and command tests: an application that records every printed text
// with its colour, and a network state that a test sets and that records sent cvar messages.
#pragma once

#include "core/networkState.h"
#include "platform/platformApp.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace cvartest {

using Rgba = std::array<uint8, 4>;
constexpr Rgba kGreen = {0, 255, 0, 255};
constexpr Rgba kCyan = {0, 255, 255, 255};
constexpr Rgba kWhite = {255, 255, 255, 255};
constexpr Rgba kYellow = {255, 255, 0, 255};

class CaptureApp : public zadPlatformApp {
public:
    void OutputDebugText(const char*) override {}
    void LogOutput(const char* text) override { log += text; }

    // Every printed piece with its colour, in order; warnings come in yellow.
    std::vector<std::pair<Rgba, std::string>> pieces;
    std::string log;

    std::string Warnings() const
    {
        std::string out;
        for (const auto& p : pieces) {
            if (p.first == kYellow) {
                out += p.second;
            }
        }
        return out;
    }
    void Clear()
    {
        pieces.clear();
        log.clear();
    }

protected:
    void ConsoleOutput(const uint8 rgba[4], const char* text) override
    {
        pieces.emplace_back(Rgba{rgba[0], rgba[1], rgba[2], rgba[3]}, text);
    }
};

class TestNetworkState : public zadNetworkState {
public:
    int32 state = NETSTATE_NONE;
    std::vector<std::pair<std::string, std::string>> sent;

    int32 GetState() override { return state; }
    void SendCvar(const char* name, const char* value) override
    {
        // Sends only while hosting or joined, like the real message.
        if (state == NETSTATE_HOSTING || state == NETSTATE_JOINED) {
            sent.emplace_back(name, value);
        }
    }
};

// Installs a CaptureApp and a TestNetworkState for the test's duration.
class ServicesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pOldApp = zadPlatform::cApp;
        m_pOldNet = zad::cNetworkState;
        zadPlatform::cApp = &app;
        zad::cNetworkState = &net;
    }
    void TearDown() override
    {
        zadPlatform::cApp = m_pOldApp;
        zad::cNetworkState = m_pOldNet;
    }

    CaptureApp app;
    TestNetworkState net;

private:
    zadPlatformApp* m_pOldApp = nullptr;
    zadNetworkState* m_pOldNet = nullptr;
};

} // namespace cvartest

// zadException: the engine's exception for game-specific failures. It is thrown by value and
// carries its message in a fixed buffer, so throwing allocates nothing.
#pragma once

#include "framework/types.h"

#include <cstring>

class zadException {
public:
    // Longest message kept; longer texts are cut there and terminated.
    static constexpr int32 kMaxMessageLength = 1023;

    zadException() { m_szMessage[0] = '\0'; }

    explicit zadException(const char* message)
    {
        size_t length = 0;
        if (message) {
            length = std::strlen(message);
            if (length > static_cast<size_t>(kMaxMessageLength)) {
                length = kMaxMessageLength;
            }
            std::memcpy(m_szMessage, message, length);
        }
        m_szMessage[length] = '\0';
    }

    zadException(const zadException&) = default;
    zadException& operator=(const zadException&) = default;

    const char* GetMessage() const { return m_szMessage; }

private:
    char m_szMessage[kMaxMessageLength + 1];
};

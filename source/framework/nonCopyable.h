// Empty base of classes whose objects must not be copied.
#pragma once

class zadNonCopyable {
protected:
    constexpr zadNonCopyable() = default;
    ~zadNonCopyable() = default;

public:
    zadNonCopyable(const zadNonCopyable&) = delete;
    zadNonCopyable& operator=(const zadNonCopyable&) = delete;
};

// The process's working folder changed for the lifetime of an object and put back after: for
// tests and benchmarks that run code which writes beside itself (the level import writes
// "bspinfo.txt" into the working folder, as the game does), so that the file lands in a
// temporary folder rather than wherever the test was started.
//
//     const zadTest::ScopedWorkingFolder inBase(baseFolder); // then run the import
#pragma once

#include <filesystem>
#include <system_error>

namespace zadTest {

class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::filesystem::path& folder)
    {
        std::error_code ec;
        m_previous = std::filesystem::current_path(ec);
        if (!ec) {
            std::filesystem::current_path(folder, ec);
        }
        m_bChanged = !ec;
    }
    ~ScopedWorkingFolder()
    {
        if (m_bChanged) {
            std::error_code ignored;
            std::filesystem::current_path(m_previous, ignored);
        }
    }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

    // Whether the folder was entered (false: the working folder stayed as it was).
    bool Changed() const { return m_bChanged; }

private:
    std::filesystem::path m_previous;
    bool m_bChanged = false;
};

} // namespace zadTest

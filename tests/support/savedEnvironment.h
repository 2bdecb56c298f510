// Environment variables put back as they were: a test that sets variables for itself (a display,
// a data folder) holds a SavedEnvironment of their names, so later tests of the process do not
// meet them.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zadTest {

class SavedEnvironment {
public:
    explicit SavedEnvironment(std::vector<std::string> names)
    {
        for (std::string& name : names) {
            const char* value = std::getenv(name.c_str());
            m_saved.emplace_back(std::move(name), value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~SavedEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    SavedEnvironment(const SavedEnvironment&) = delete;
    SavedEnvironment& operator=(const SavedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace zadTest

// The recorded calls of the world pass's tests as golden text: texture, target and buffer numbers
// renamed by first appearance (they depend on what ran before), lookups and creations dropped,
// compared with tests/<folder>/data/<set>/<name>.txt, the set "worldPass" unless named
// (ZAD_UPDATE_GOLDEN=1 writes it).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace zadTest {

// Texture and target numbers depend on what ran before: they are renamed by first appearance.
inline std::string Normalise(const std::vector<std::string>& calls)
{
    std::map<std::string, std::string> names;
    int textures = 0;
    int targets = 0;
    int buffers = 0;
    std::ostringstream out;
    const std::regex token("tex([0-9]+)|BindTexture\\(([0-9]+)\\)|\\bt([0-9]+)\\b");
    for (const std::string& call : calls) {
        // Lookups and creations depend on what the caches and batches already hold.
        if (call.rfind("shaders.FindShader", 0) == 0 || call.rfind("state.Create", 0) == 0) {
            continue;
        }
        std::string line;
        std::sregex_iterator it(call.begin(), call.end(), token), end;
        size_t last = 0;
        for (; it != end; ++it) {
            const std::smatch& m = *it;
            line += call.substr(last, size_t(m.position()) - last);
            last = size_t(m.position() + m.length());
            if (m[3].matched) {
                const std::string key = "t" + m[3].str();
                if (!names.count(key)) {
                    names[key] = "target" + std::to_string(++targets);
                }
                line += names[key];
                continue;
            }
            const std::string number = m[1].matched ? m[1].str() : m[2].str();
            const std::string key = "tex" + number;
            if (!names.count(key)) {
                names[key] = number == "0" ? "none" : "texture" + std::to_string(++textures);
            }
            line += m[1].matched ? names[key] : "BindTexture(" + names[key] + ")";
        }
        line += call.substr(last);
        // Buffer handles count up over the whole program: the draws name them by appearance.
        std::smatch draw;
        static const std::regex drawCall("(state\\.DrawIndexedVertexBuffer\\([0-9]+,)([0-9]+),([0-9]+)(,.*)");
        if (std::regex_match(line, draw, drawCall)) {
            std::string named = draw[1].str();
            for (int k = 2; k <= 3; ++k) {
                const std::string key = "buffer" + draw[size_t(k)].str();
                if (!names.count(key)) {
                    names[key] = "buffer" + std::to_string(++buffers);
                }
                named += names[key] + (k == 2 ? "," : "");
            }
            // Where the immediate batch's quads start depends on what it drew before.
            std::string rest = draw[4].str();
            if (rest.rfind(",4,", 0) != 0) {
                rest = std::regex_replace(rest, std::regex(",[0-9]+\\)$"), ",*)");
            }
            line = named + rest;
        }
        out << line << "\n";
    }
    return out.str();
}

inline testing::AssertionResult MatchesGoldenText(const std::string& name, const std::string& text,
                                                  const std::string& set = "worldPass")
{
    namespace fs = std::filesystem;
    const fs::path golden = fs::path(ZAD_TEST_DATA_DIR) / set / (name + ".txt");
    if (std::getenv("ZAD_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(golden, std::ios::binary) << text;
        return testing::AssertionSuccess();
    }
    std::ifstream in(golden, std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    if (expected.str() == text) {
        return testing::AssertionSuccess();
    }
    const fs::path actual = fs::temp_directory_path() / (name + ".actual.txt");
    std::ofstream(actual, std::ios::binary) << text;
    return testing::AssertionFailure() << "the calls differ from " << golden << "; they are in " << actual;
}

} // namespace zadTest

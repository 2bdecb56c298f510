// The quick save's file written off the game thread (real threads, the real Linux file service
// with a gate that holds the write at the opening of its temporary file, the per-user folder in
// a temporary folder): the caller goes on while the write is held, every operation on the save
// folder waits for it, a failed write is reported once and keeps the old save.
// ctest-labels: threads
#include "core/archive.h"
#include "game/saveManager.h"
#include "platform/platformFileLinux.h"
#include "support/fileHelpers.h"
#include "support/gameFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The Linux file service, except that opening a file for writing waits while the gate is shut;
// it notes which thread opened the last file.
class GatedFiles : public zadPlatformFileLinux {
public:
    zadFileHandle* OpenFileWrite(const char* path, bool append) override
    {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_writer = std::this_thread::get_id();
            m_bReached = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_bOpen; });
        }
        return zadPlatformFileLinux::OpenFileWrite(path, append);
    }
    // Shuts the gate for the next write.
    void Shut()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bOpen = false;
        m_bReached = false;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bOpen = true;
        m_changed.notify_all();
    }
    // Waits until a write has reached the gate.
    void WaitUntilReached()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_bReached; });
    }
    std::thread::id Writer()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_writer;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bOpen = true;
    bool m_bReached = false;
    std::thread::id m_writer;
};

// An archive of a few blocks standing in for a built save.
zadArchive* QuickWriteArchive(int32 marker)
{
    zadArchive* save = new zadArchive;
    save->Create();
    *save << "ZSAV" << marker << zadStr(std::string(5000, 'x').c_str());
    return save;
}

std::string QuickWriteBytes(const zadArchive& archive)
{
    const void* data = nullptr;
    int32 size = 0;
    archive.GetData(&data, &size);
    return std::string(static_cast<const char*>(data), size_t(size));
}

std::string QuickWriteRead(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SaveQuickWriteTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedApp = zadPlatform::cApp;
        m_savedFiles = zadPlatform::cFile;
        m_app.m_prefPath = m_user.Path() + "/";
        zadPlatform::cApp = &m_app;
        zadPlatform::cFile = &m_files;
        zadSaveManagerLocal::Init();
    }
    void TearDown() override
    {
        m_files.Open();
        zadSaveManagerLocal::FinishPendingSave();
        zadPlatform::cFile = m_savedFiles;
        zadPlatform::cApp = m_savedApp;
    }
    std::string QuickSavePath() { return m_user / "saves/quicksave.sav"; }
    zadSaveManagerLocal& Saves() { return m_saves; }

    filetest::TempDir m_user;
    zadTest::RecordingGameApp m_app;
    GatedFiles m_files;
    zadSaveManagerLocal m_saves;
    zadPlatformApp* m_savedApp = nullptr;
    zadPlatformFile* m_savedFiles = nullptr;
};

// The write is held at its gate: the call has returned and the slot is not written yet. Asked
// whether the quick save exists, the save manager waits for the write (opened from another
// thread once it has reached the gate), and the file then holds the archive's bytes, written by
// a thread other than the caller's. Loading, describing and deleting wait the same way.
TEST_F(SaveQuickWriteTest, TheCallerGoesOnWhileTheFileIsWrittenAndTheSaveFolderWaitsForIt)
{
    m_files.Shut();
    zadArchive* save = QuickWriteArchive(1);
    const std::string bytes = QuickWriteBytes(*save);
    ASSERT_TRUE(zadSaveManagerLocal::StartQuickSaveWrite(save));
    m_files.WaitUntilReached();
    EXPECT_FALSE(std::filesystem::exists(QuickSavePath()));
    std::thread opener([this] { m_files.Open(); });
    EXPECT_EQ(Saves().SaveExists(-1), 1);
    opener.join();
    EXPECT_NE(m_files.Writer(), std::this_thread::get_id());
    EXPECT_EQ(QuickWriteRead(QuickSavePath()), bytes);
    EXPECT_FALSE(std::filesystem::exists(QuickSavePath() + ".tmp"));
    EXPECT_TRUE(zadSaveManagerLocal::FinishPendingSave());
    EXPECT_FALSE(m_app.Contains("failed")) << m_app.log;

    // Each operation on the folder finds the newer save written; deleting deletes it.
    using Operation = void (*)(zadSaveManagerLocal&);
    const struct {
        const char* name;
        Operation run;
    } operations[] = {
        {"CheckSave", [](zadSaveManagerLocal& s) { s.CheckSave(-1); }},
        {"GetSlotDescription", [](zadSaveManagerLocal& s) { s.GetSlotDescription(-1); }},
        {"StartQuickLoad", [](zadSaveManagerLocal& s) { s.StartQuickLoad(); }},
        {"DeleteSave", [](zadSaveManagerLocal& s) { EXPECT_TRUE(s.DeleteSave(-1)); }},
    };
    int32 marker = 2;
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        m_files.Shut();
        save = QuickWriteArchive(marker++);
        const std::string newer = QuickWriteBytes(*save);
        ASSERT_TRUE(zadSaveManagerLocal::StartQuickSaveWrite(save));
        m_files.WaitUntilReached();
        std::thread open([this] { m_files.Open(); });
        operation.run(Saves());
        open.join();
        if (std::string(operation.name) == "DeleteSave") {
            EXPECT_FALSE(std::filesystem::exists(QuickSavePath()));
        } else {
            EXPECT_EQ(QuickWriteRead(QuickSavePath()), newer);
        }
        zadSaveManagerLocal::FinishPendingSave();
    }

    // A second quick save waits for the first: the slot ends with the second one's bytes.
    m_files.Shut();
    ASSERT_TRUE(zadSaveManagerLocal::StartQuickSaveWrite(QuickWriteArchive(10)));
    m_files.WaitUntilReached();
    std::thread open([this] { m_files.Open(); });
    save = QuickWriteArchive(11);
    const std::string second = QuickWriteBytes(*save);
    ASSERT_TRUE(zadSaveManagerLocal::StartQuickSaveWrite(save));
    open.join();
    EXPECT_TRUE(zadSaveManagerLocal::FinishPendingSave());
    EXPECT_EQ(QuickWriteRead(QuickSavePath()), second);
}

// The temporary file cannot be made (a folder has its name): the old save stays, the write's
// failure is reported once, by the poll of a later tic or by the wait, and the wait says so.
TEST_F(SaveQuickWriteTest, AFailedWriteKeepsTheOldSaveAndIsReportedOnce)
{
    zadArchive* first = QuickWriteArchive(1);
    const std::string old = QuickWriteBytes(*first);
    ASSERT_TRUE(zadSaveManagerLocal::StartQuickSaveWrite(first));
    ASSERT_TRUE(zadSaveManagerLocal::FinishPendingSave());
    std::filesystem::create_directory(QuickSavePath() + ".tmp");
    const std::string message = "Quick save failed: saves/quicksave.sav was not written\n";

    // Reported by the poll once the write has ended.
    ASSERT_TRUE(zadSaveManagerLocal::StartQuickSaveWrite(QuickWriteArchive(2)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!m_app.Contains(message) && std::chrono::steady_clock::now() < deadline) {
        zadSaveManagerLocal::PollPendingSave();
        std::this_thread::yield();
    }
    EXPECT_EQ(m_app.log, message);
    EXPECT_TRUE(zadSaveManagerLocal::FinishPendingSave()); // nothing left to wait for
    EXPECT_EQ(m_app.log, message);

    // Reported by the wait, which gives the result.
    m_app.log.clear();
    ASSERT_TRUE(zadSaveManagerLocal::StartQuickSaveWrite(QuickWriteArchive(3)));
    EXPECT_FALSE(zadSaveManagerLocal::FinishPendingSave());
    EXPECT_EQ(m_app.log, message);
    EXPECT_EQ(QuickWriteRead(QuickSavePath()), old);
    std::filesystem::remove(QuickSavePath() + ".tmp");
}

} // namespace

// The crew that syncs a batch's files several at once: a failed sync on whichever thread is the
// batch's error, and batches synced side by side keep their own.
#include <array>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Posix.h"
#include "SyncCrew.h"
#include "TestSupport.h"

namespace glyphmill {
namespace {

using namespace glyphmill::test;

// 40 files of the folder, and a pipe, which cannot be synced (EINVAL), put in at `bad` (none when
// out of range).
class TBatchFds {
public:
    TBatchFds(const std::filesystem::path& folder, std::size_t bad) {
        for (std::size_t i = 0; i < 40; ++i) {
            const auto path = folder / ("f" + std::to_string(i) + "_" + std::to_string(bad));
            WriteBytes(path, TBytes(100, 'a'));
            files_.emplace_back(::open(path.c_str(), O_RDWR | O_CLOEXEC));
            fds_.push_back(files_.back().Get());
        }
        if (::pipe(pipe_.data()) != 0)
            throw std::runtime_error("pipe");
        if (bad < fds_.size())
            fds_[bad] = pipe_[0];
    }
    ~TBatchFds() {
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    const std::vector<int>& Fds() const { return fds_; }

private:
    std::vector<TFd> files_;
    std::vector<int> fds_;
    std::array<int, 2> pipe_{};
};

TEST(SyncCrewTest, AFailedSyncOnAnyThreadIsTheBatchsError) {
    TTempDir dir;
    TSyncCrew crew(15);
    for (const std::size_t atOnce : {0, 1, 4, 16}) {
        for (const std::size_t bad : {0, 1, 20, 39, 40}) {
            const TBatchFds batch(dir.Path(), bad);
            EXPECT_EQ(crew.SyncAll(batch.Fds(), atOnce), bad < 40 ? EINVAL : 0) << "at once " << atOnce << ", bad " << bad;
        }
    }
    EXPECT_EQ(crew.SyncAll({}, 16), 0);
}

TEST(SyncCrewTest, BatchesSyncedSideBySideKeepTheirOwnErrors) {
    TTempDir dir;
    TSyncCrew crew(3);
    for (int round = 0; round < 20; ++round) {
        const TBatchFds good(dir.Path(), 40), bad(dir.Path(), 39);
        int goodError = -1, badError = -1;
        std::thread other([&] { badError = crew.SyncAll(bad.Fds(), 4); });
        goodError = crew.SyncAll(good.Fds(), 4);
        other.join();
        EXPECT_EQ(goodError, 0) << round;
        EXPECT_EQ(badError, EINVAL) << round;
    }
}

}  // namespace
}  // namespace glyphmill

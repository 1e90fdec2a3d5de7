// The finisher of left takes: what a take whose final file cannot be written, or that cannot be
// removed once finished, costs while it waits, and a quit that comes while takes are being
// finished.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "filesizelimit.h"
#include "lefttakes.h"
#include "readwatch.h"
#include "skeleton/takefinisher.h"
#include "skeleton/takewaits.h"

namespace
{
std::atomic<double> standInRoom{0};

double StandInRoom(int)
{
    return standInRoom.load();
}

// The free room on the disk is the test's to say.
class TakeFinisher : public LeftTakes
{
  protected:
    TakeFinisher() : saved(FreeRoomCall()) { FreeRoomCall() = &StandInRoom; }
    ~TakeFinisher() override { FreeRoomCall() = saved; }

    const freeRoomCall saved;
};

// After the first look at a take (one read): nothing it waits for (sameness) reads nothing in
// two passes, change costs one read in the next pass and none in the one after.
void ExpectOneReadPerChange(readWatch& reads, const std::function<void()>& pass,
                            const std::function<void()>& sameness, const std::function<void()>& change)
{
    EXPECT_TRUE(reads.ReadSince()) << "the first look";
    sameness();
    pass();
    pass();
    EXPECT_FALSE(reads.ReadSince()) << "nothing it waits for";
    change();
    pass();
    EXPECT_TRUE(reads.ReadSince()) << "the change";
    pass();
    EXPECT_FALSE(reads.ReadSince()) << "after the change";
}

constexpr uid_t kAnotherUser = 65534;

// The calling thread, and the threads it starts, act as an ordinary user from now on; the rest of
// the process stays as it was (the C library's setuid would change every thread).
bool ActAsAnotherUser()
{
    return ::syscall(SYS_setgroups, 0, nullptr) == 0 &&
           ::syscall(SYS_setresgid, kAnotherUser, kAnotherUser, kAnotherUser) == 0 &&
           ::syscall(SYS_setresuid, kAnotherUser, kAnotherUser, kAnotherUser) == 0;
}
} // namespace

// A take whose final file cannot be written for another reason than a full disk (here a
// file-size limit) is read once and said once, with what it waits for; looking whether that has
// come reads nothing, and each change it waits for costs one read more. The limit gone is no
// change it can see: the take is finished at the next change.
TEST_F(TakeFinisher, ATakeThatCannotBeFinishedIsReadAgainOnlyOnceForEachChange)
{
    const std::string text = Header() + Lines(0, 200);
    const double size = double(text.size());
    const std::string other = folder.File("other");
    std::filesystem::create_directory(other);
    std::string take;
    takeFinisher* finisher = nullptr;
    int touched = 0;
    const struct
    {
        const char* what;
        double freeAtFailure;
        std::function<void()> change;
        int said; // times the take's line is said
    } cases[] = {
        {"room for the take where the disk had less", 0, [&] { standInRoom = standInRoom + size; }, 1},
        {"a take's worth of room freed", 1e12, [&] { standInRoom = standInRoom + size; }, 1},
        {"the folder's permissions", 1e12,
         [&]
         {
             struct stat info;
             ASSERT_EQ(::stat(dir.c_str(), &info), 0);
             ASSERT_EQ(::chmod(dir.c_str(), (info.st_mode ^ S_IXOTH) & 07777), 0);
         },
         1},
        // Said again, as any line of a folder left and come back to.
        {"the folder chosen again after another", 1e12,
         [&]
         {
             finisher->Watch(QString::fromStdString(other));
             ASSERT_TRUE(finisher->WaitForPass(120));
         },
         2},
        {"the take itself", 1e12,
         [&]
         {
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000 + ++touched, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, take.c_str(), times, 0), 0);
         },
         1},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        dir = folder.File(std::to_string(n++));
        std::filesystem::create_directory(dir);
        take = File("capturing_0000.bvh");
        WriteText(take, text);
        readWatch reads(take);
        ASSERT_TRUE(reads.Watching());
        standInRoom = c.freeAtFailure;
        takeFinisher finish;
        finisher = &finish;
        const auto pass = [&]
        {
            finish.Watch(Folder());
            ASSERT_TRUE(finish.WaitForPass(120));
        };

        testing::internal::CaptureStdout();
        {
            const fileSizeLimit limit(text.size()); // the final file says "Frames:\t200"
            pass();
            ExpectOneReadPerChange(
                reads, pass, [&] { standInRoom = standInRoom + size / 2; }, // less than the take
                c.change);
        }
        pass();
        EXPECT_FALSE(reads.ReadSince()) << "the limit gone";
        EXPECT_EQ(ReadText(take), text);
        c.change();
        pass();
        std::fflush(stdout);
        const std::string console = testing::internal::GetCapturedStdout();

        std::string expected;
        for (int i = 0; i < c.said; ++i)
            expected += "Unfinished BVH take " + take + " stays as it is: cannot write " +
                        File("capture_0000.bvh") +
                        " (File too large); it is tried again when room is freed, its folder changes or the "
                        "program starts again\n";
        expected +=
            "Unfinished BVH take " + take + " finished as: " + File("capture_0000.bvh") + " (200 frames)\n";
        EXPECT_EQ(console, expected);
        EXPECT_EQ(FolderFiles(), std::vector<std::string>{"capture_0000.bvh"});
        EXPECT_EQ(ReadText(File("capture_0000.bvh")), FinalText(200));
    }
}

// A quit that comes while left takes are being finished (Stop, or a quit heard that the finisher
// is to stop at) ends the finisher at its next step: before the next take, or dropping the finish
// in hand, whose take stays as it was and no part of whose final file is left. What it left is
// finished at the next start, each take whole.
TEST_F(TakeFinisher, AQuitDropsTheFinishInHandAndLeavesTheRestForTheNextStart)
{
    constexpr int kTakes = 4, kFrames = 500;
    const auto takeName = [](int t) { return "capturing_000" + std::to_string(t) + ".bvh"; };
    const auto finalName = [](int t) { return "capture_000" + std::to_string(t) + ".bvh"; };
    const struct
    {
        const char* what;
        std::function<bool(int step)> now; // whether the quit comes at this step
        int finished;                      // the takes finished by then
        bool dropped;                      // whether a finish was in hand
    } moments[] = {
        {"before the first take", [](int step) { return step == 1; }, 0, false},
        {"while the first take is read",
         [&](int step)
         { return step > 1 && !Exists(File(finalName(0) + ".part")) && !Exists(File(finalName(0))); },
         0, true},
        {"while its final file is written", [&](int) { return Exists(File(finalName(0) + ".part")); }, 0,
         true},
        {"after the first take is finished", [&](int) { return Exists(File(finalName(0))); }, 1, false},
    };
    int n = 0;
    for (const auto& moment : moments)
        for (const bool heard : {false, true})
        {
            SCOPED_TRACE(moment.what);
            SCOPED_TRACE(heard ? "a quit heard before Stop" : "Stop");
            dir = folder.File(std::to_string(n++));
            std::filesystem::create_directory(dir);
            for (int t = 0; t < kTakes; ++t)
                WriteText(File(takeName(t)), Header() + Lines(t * kFrames, kFrames));

            std::mutex mutex;
            std::condition_variable changed;
            bool held = false, released = false;
            int steps = 0;
            std::atomic<bool> quitHeard{false};
            testing::internal::CaptureStdout();
            {
                takeFinisher finisher(
                    [&]
                    {
                        std::unique_lock<std::mutex> lock(mutex);
                        if (held || !moment.now(++steps))
                            return;
                        held = true;
                        changed.notify_all();
                        changed.wait(lock, [&] { return released; });
                    });
                finisher.StopWhen([&] { return quitHeard.load(); });
                finisher.Watch(Folder());
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    EXPECT_TRUE(changed.wait_for(lock, std::chrono::minutes(2), [&] { return held; }));
                }
                if (heard)
                    quitHeard = true;
                else
                    finisher.Stop();
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    released = true;
                }
                changed.notify_all();
                // Ended by then, before the finisher is destroyed.
                EXPECT_TRUE(finisher.WaitForPass(120));
            }
            std::fflush(stdout);
            const std::string console = testing::internal::GetCapturedStdout();

            std::string expected;
            std::vector<std::string> left;
            for (int t = 0; t < kTakes; ++t)
            {
                if (t < moment.finished)
                {
                    expected += "Unfinished BVH take " + File(takeName(t)) +
                                " finished as: " + File(finalName(t)) + " (" + std::to_string(kFrames) +
                                " frames)\n";
                    EXPECT_EQ(ReadText(File(finalName(t))), FinalText(kFrames, t * kFrames));
                }
                else
                {
                    EXPECT_EQ(ReadText(File(takeName(t))), Header() + Lines(t * kFrames, kFrames)) << t;
                }
                left.push_back(t < moment.finished ? finalName(t) : takeName(t));
            }
            if (moment.dropped)
                expected += "Unfinished BVH take " + File(takeName(0)) +
                            " is left as it was, to be finished at the next start\n";
            EXPECT_EQ(console, expected);
            std::sort(left.begin(), left.end());
            EXPECT_EQ(FolderFiles(), left);

            Finish();
            std::vector<std::string> finals;
            for (int t = 0; t < kTakes; ++t)
            {
                EXPECT_EQ(ReadText(File(finalName(t))), FinalText(kFrames, t * kFrames)) << t;
                finals.push_back(finalName(t));
            }
            EXPECT_EQ(FolderFiles(), finals);
        }
}

// In a folder that all may write to and that keeps each one's files (mode 1777), a take another
// user left is finished by this one, who cannot remove it: said once, read once. Looking whether
// anything that could let it go has come reads nothing; each such change costs one read more.
TEST_F(TakeFinisher, ATakeFinishedButNotRemovableIsReadAgainOnlyOnceForEachChange)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "plays two users: the take's owner and the finisher's";
    ASSERT_EQ(::chmod(folder.path.c_str(), 0711), 0);
    const std::string text = Header() + Lines(0, 200);
    std::string take;
    const struct
    {
        const char* what;
        std::function<void()> change;
        const char* then; // what the change's pass says after the final file's name
    } cases[] = {
        {"the take itself",
         [&]
         {
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, take.c_str(), times, 0), 0);
         },
         " (200 frames); it cannot be removed (Operation not permitted)\n"},
        {"the folder keeps each one's files no longer", [&] { ASSERT_EQ(::chmod(dir.c_str(), 0777), 0); },
         " (200 frames): removed\n"},
        {"the take given to the finisher's user",
         [&] { ASSERT_EQ(::chown(take.c_str(), kAnotherUser, kAnotherUser), 0); },
         " (200 frames): removed\n"},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        dir = folder.File(std::to_string(n++));
        std::filesystem::create_directory(dir);
        ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
        take = File("capturing_0000.bvh");
        WriteText(take, text);
        readWatch reads(take);
        ASSERT_TRUE(reads.Watching());
        standInRoom = 1e12;
        takeFinisher finish;
        const auto pass = [&]
        {
            finish.Watch(Folder());
            ASSERT_TRUE(finish.WaitForPass(120));
        };

        testing::internal::CaptureStdout();
        bool asAnotherUser = false;
        // The finisher's thread starts at the first look, as that user.
        std::thread(
            [&]
            {
                asAnotherUser = ActAsAnotherUser();
                if (asAnotherUser)
                    finish.Watch(Folder());
            })
            .join();
        ASSERT_TRUE(asAnotherUser);
        ASSERT_TRUE(finish.WaitForPass(120));
        ExpectOneReadPerChange(
            reads, pass, [] {}, c.change);
        std::fflush(stdout);
        const std::string console = testing::internal::GetCapturedStdout();

        const std::string finalFile = File("capture_0000.bvh");
        EXPECT_EQ(console, "Unfinished BVH take " + take + " finished as: " + finalFile +
                               " (200 frames); it cannot be removed (Operation not permitted)\n"
                               "Unfinished BVH take " +
                               take + " was finished already as: " + finalFile + c.then);
        EXPECT_EQ(ReadText(finalFile), FinalText(200));
    }
}

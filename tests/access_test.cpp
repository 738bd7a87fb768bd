// Who may do what with a converted file: never more than with the original. The source is only
// read; the group, the access ACL and extended attributes are kept; a folder's default ACL never
// reaches the converted file nor a kept copy of the original; a user who is not root converts no
// file of another user, and no written file that changed hands keeps a set-ID bit.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "ConvertDirectory.h"
#include "ConvertFile.h"
#include "FileMetadata.h"
#include "Posix.h"
#include "TestSupport.h"
#include "Undo.h"

namespace glyphmill {
namespace {

using namespace glyphmill::test;
namespace fs = std::filesystem;

// A file watcher, or a read lease, sees the source opened for reading only: it is replaced by
// name, never written.
TEST(AccessTest, TheSourceIsOnlyEverOpenedForReading) {
    TTempDir dir;
    WriteBytes(dir / "f", RandomBytes(10000, 4));
    const TFd watcher(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watcher);
    ASSERT_GE(::inotify_add_watch(watcher.Get(), (dir / "f").c_str(), IN_ALL_EVENTS), 0);

    TFakeHost host;
    host.options.CodePage = cpDosToWin;
    ASSERT_TRUE(ConvertFile((dir / "f").string(), host));

    std::uint32_t seen = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watcher.Get(), buffer, sizeof buffer)) > 0;)
        for (const char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            seen |= event->mask;
            p += sizeof(inotify_event) + event->len;
        }
    EXPECT_TRUE(seen & IN_OPEN) << "the watch saw nothing";
    EXPECT_TRUE(seen & IN_CLOSE_NOWRITE);
    EXPECT_FALSE(seen & IN_CLOSE_WRITE) << "opened for writing";
    EXPECT_FALSE(seen & IN_MODIFY) << "written";
}

// The access ACL as text with numeric ids, one entry per line.
std::string AclText(const fs::path& path) {
    const acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr)
        return "no ACL: " + std::string(std::strerror(errno));
    char* text = ::acl_to_any_text(acl, nullptr, '\n', TEXT_NUMERIC_IDS);
    std::string result = text;
    ::acl_free(text);
    ::acl_free(acl);
    return result;
}

// 0 on success, else errno.
int SetAcl(const fs::path& path, acl_type_t type, const char* text) {
    const acl_t acl = ::acl_from_text(text);
    const int result = ::acl_set_file(path.c_str(), type, acl) == 0 ? 0 : errno;
    ::acl_free(acl);
    return result;
}

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

struct stat StatOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

TEST(AccessTest, AccessListsAndAttributesAreKeptAndTheFolderDefaultIsNotInherited) {
    TTempDir dir;
    WriteBytes(dir / "listed", TBytes{0x80});
    WriteBytes(dir / "plain", TBytes{0x80});
    ::chmod((dir / "plain").c_str(), 0640);
    // Every file made in this folder from now on would give user 4321 read and write.
    const int folderError = SetAcl(dir.Path(), ACL_TYPE_DEFAULT, "u::rwx,g::rwx,o::---,u:4321:rw-,m::rwx");
    if (folderError == ENOTSUP)
        GTEST_SKIP() << "the file system of " << dir.Path() << " has no ACLs: nothing to keep";
    ASSERT_EQ(folderError, 0) << std::strerror(folderError);
    const std::string listed = "user::rw-\nuser:4321:rw-\ngroup::---\nmask::rw-\nother::---";
    ASSERT_EQ(SetAcl(dir / "listed", ACL_TYPE_ACCESS, listed.c_str()), 0);
    const std::string value = "scanner 7";
    const int attributeError =
        ::setxattr((dir / "listed").c_str(), "user.origin", value.data(), value.size(), 0) == 0 ? 0 : errno;

    for (const char* name : {"listed", "plain"}) {
        TFakeHost host;
        host.options.CodePage = cpDosToWin;
        ASSERT_TRUE(ConvertFile((dir / name).string(), host)) << name;
        EXPECT_EQ(ReadBytes(dir / name), TBytes{0xC0}) << name;
    }

    EXPECT_EQ(AclText(dir / "listed"), listed);
    EXPECT_EQ(ModeOf(dir / "listed"), 0660u);
    EXPECT_EQ(::acl_extended_file((dir / "plain").c_str()), 0) << AclText(dir / "plain");
    EXPECT_EQ(ModeOf(dir / "plain"), 0640u);
    if (attributeError != 0) {
        std::cout << "[ skipped  ] the file system has no user attributes: " << std::strerror(attributeError) << "\n";
        return;
    }
    std::array<char, 64> read{};
    const ssize_t n = ::getxattr((dir / "listed").c_str(), "user.origin", read.data(), read.size());
    EXPECT_EQ(std::string(read.data(), static_cast<std::size_t>(std::max<ssize_t>(n, 0))), value);
}

// A user who is not root converts a file of theirs whose group is not their primary group.
TEST(AccessTest, TheGroupIsKeptOrTheNewGroupGainsNothing) {
    if (!RunningAsRoot())
        GTEST_SKIP() << "acting as another user with chosen groups needs root";
    constexpr uid_t kUser = 1234;
    constexpr gid_t kPrimary = 100, kMember = 5678, kForeign = 4444;
    const struct {
        gid_t group;
        mode_t mode;
        gid_t expectedGroup;
        mode_t expectedMode;
    } cases[] = {
        {kMember, 0640, kMember, 0640},
        {kMember, 02770, kMember, 02770},
        // Not a member: the group cannot be kept, so group 100 may do no more than anyone else.
        {kForeign, 0664, kPrimary, 0644},
        {kForeign, 02775, kPrimary, 0755},
        {kForeign, 0660, kPrimary, 0600},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        ASSERT_EQ(::chown(dir.Path().c_str(), kUser, kPrimary), 0);
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
        const auto file = dir / "f";
        WriteBytes(file, TBytes{0x80, 0xA0});
        ASSERT_EQ(::chown(file.c_str(), kUser, c.group), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const gid_t groups[] = {kMember};
            if (::setgroups(1, groups) != 0 || ::setgid(kPrimary) != 0 || ::setuid(kUser) != 0)
                ::_exit(99);
            TFakeHost host;
            host.options.CodePage = cpDosToWin;
            ::_exit(ConvertFile(file.string(), host) ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << std::oct << c.mode << " status " << status;

        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(ReadBytes(file), (TBytes{0xC0, 0xE0}));
        EXPECT_EQ(info.st_uid, kUser);
        EXPECT_EQ(info.st_gid, c.expectedGroup) << std::oct << c.mode << " group " << std::dec << c.group;
        EXPECT_EQ(info.st_mode & 07777, c.expectedMode) << std::oct << c.mode << " group " << std::dec << c.group;
    }
}

// Two users of one team: the owner of the files, and another member who may write them through
// the team's group.
constexpr gid_t kTeam = 5678, kOwnPrimary = 100;
const TTestUser kOwner{1234, kOwnPrimary, {kTeam}};
const TTestUser kMember{1235, kOwnPrimary, {kTeam}};
const TTestUser kOutsider{1235, kOwnPrimary, {}};

// Converts `file` in a child process acting as `user`; the outcome comes back through a pipe.
TFileOutcome ConvertAs(const TTestUser& user, const fs::path& file, bool dryRun) {
    int ends[2];
    if (::pipe(ends) != 0)
        return {TFileResult::Failed, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        std::string report = "could not act as the user";
        if (BecomeUser(user)) {
            const TFd folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            TFakeHost host;
            host.options.CodePage = cpDosToWin;
            TByteTable table;
            TFileSettings settings;
            settings.dryRun = dryRun;
            const TFileOutcome outcome = ConvertFileAt(folder.Get(), file.filename().string(), host, table, settings);
            report = (outcome.result == TFileResult::Converted ? "converted: " : "not converted: ") + outcome.reason;
        }
        WriteAll(ends[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    ::waitpid(child, nullptr, 0);
    if (report.starts_with("converted: "))
        return {TFileResult::Converted, report.substr(11)};
    return {TFileResult::Failed, report.starts_with("not converted: ") ? report.substr(15) : report};
}

// In a team folder, a member who converted the owner's set-user-ID program would become its owner
// with the bit kept: the owner running it would run it as that member. Nothing of another user's
// is converted, whatever its mode; a dry run says so too; the member's own files still are.
TEST(AccessTest, AUserWhoIsNotRootConvertsNoFileOfAnotherUser) {
    if (!RunningAsRoot())
        GTEST_SKIP() << "files of two users in one folder need root to set up";
    constexpr char kRefused[] = "owned by another user: converting it would make it yours";
    const TBytes original = {0x80, 0xA0};
    const struct {
        const char* what;
        uid_t owner;
        mode_t mode;
        bool dryRun;
        bool converted;
    } cases[] = {
        {"the owner's set-user-ID program", kOwner.uid, 04775, false, false},
        {"the owner's set-group-ID program", kOwner.uid, 02775, false, false},
        {"the owner's text, writable by the team", kOwner.uid, 0664, false, false},
        {"the owner's program in a dry run", kOwner.uid, 04775, true, false},
        {"the member's own set-user-ID program", kMember.uid, 04775, false, true},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        ASSERT_EQ(::chown(dir.Path().c_str(), kOwner.uid, kTeam), 0);
        ASSERT_EQ(::chmod(dir.Path().c_str(), 02775), 0);
        const auto file = dir / "f";
        WriteBytes(file, original);
        ASSERT_EQ(::chown(file.c_str(), c.owner, kTeam), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        const struct stat before = StatOf(file);

        const TFileOutcome outcome = ConvertAs(kMember, file, c.dryRun);
        const struct stat after = StatOf(file);
        EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"f"}) << c.what;
        EXPECT_EQ(after.st_uid, c.owner) << c.what;
        EXPECT_EQ(after.st_gid, kTeam) << c.what;
        EXPECT_EQ(after.st_mode & 07777, c.mode) << c.what << ": " << std::oct << (after.st_mode & 07777);
        if (c.converted) {
            EXPECT_EQ(outcome.result, TFileResult::Converted) << c.what << ": " << outcome.reason;
            EXPECT_EQ(ReadBytes(file), (TBytes{0xC0, 0xE0})) << c.what;
            continue;
        }
        EXPECT_EQ(outcome.result, TFileResult::Failed) << c.what;
        EXPECT_EQ(outcome.reason, kRefused) << c.what;
        EXPECT_EQ(ReadBytes(file), original) << c.what;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what << ": replaced";
        EXPECT_TRUE(after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec)
            << c.what << ": its owner, mode or times were changed";
    }
}

// Root gives the result the original's owner and group, so the set-ID bits stay as they were.
TEST(AccessTest, RootConvertsAnyFileAndKeepsItsOwnerAndSetIdBits) {
    if (!RunningAsRoot())
        GTEST_SKIP() << "only root converts the files of others";
    for (const mode_t mode : {04755, 02755, 06750, 04700}) {
        TTempDir dir;
        const auto file = dir / "f";
        WriteBytes(file, TBytes{0x80, 0xA0});
        ASSERT_EQ(::chown(file.c_str(), kOwner.uid, kTeam), 0);
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        TFakeHost host;
        host.options.CodePage = cpDosToWin;
        ASSERT_TRUE(ConvertFile(file.string(), host)) << std::oct << mode;
        const struct stat after = StatOf(file);
        EXPECT_EQ(ReadBytes(file), (TBytes{0xC0, 0xE0})) << std::oct << mode;
        EXPECT_EQ(after.st_uid, kOwner.uid) << std::oct << mode;
        EXPECT_EQ(after.st_gid, kTeam) << std::oct << mode;
        EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << mode << " became " << (after.st_mode & 07777);
    }
}

// Whatever keeps a user from converting another's file, the metadata copy itself never hands a
// set-ID bit to a file whose owner or group is not the original's: the bit would run the
// original owner's program as the user who wrote the copy.
TEST(AccessTest, AWrittenFileThatChangedHandsGetsNoSetIdBit) {
    if (!RunningAsRoot())
        GTEST_SKIP() << "a file of another user needs root to set up";
    const struct {
        const char* what;
        uid_t owner;
        mode_t mode;
        TTestUser writer;
        gid_t expectedGroup;
        mode_t expectedMode;
    } cases[] = {
        {"the group kept, not the owner", kOwner.uid, 06775, kMember, kTeam, 0775},
        {"the group kept, not the owner, set-group-ID only", kOwner.uid, 02775, kMember, kTeam, 0775},
        {"neither kept", kOwner.uid, 06775, kOutsider, kOwnPrimary, 0755},
        {"the writer's own file: both kept", kMember.uid, 06775, kMember, kTeam, 06775},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
        const auto source = dir / "source";
        WriteBytes(source, TBytes{1});
        ASSERT_EQ(::chown(source.c_str(), c.owner, kTeam), 0);
        ASSERT_EQ(::chmod(source.c_str(), c.mode), 0);
        fs::create_directory(dir / "out");
        ASSERT_EQ(::chown((dir / "out").c_str(), c.writer.uid, c.writer.gid), 0);
        const auto target = dir / "out" / "target";

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!BecomeUser(c.writer))
                ::_exit(99);
            const TFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
            const TFd to(::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            struct stat info {};
            if (!from || !to || ::fstat(from.Get(), &info) != 0)
                ::_exit(98);
            try {
                CopyFileMetadata(from.Get(), info, to.Get(), "target");
            } catch (const std::system_error&) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": status " << status;

        const struct stat written = StatOf(target);
        EXPECT_EQ(written.st_uid, c.writer.uid) << c.what;
        EXPECT_EQ(written.st_gid, c.expectedGroup) << c.what;
        EXPECT_EQ(written.st_mode & 07777, c.expectedMode)
            << c.what << ": " << std::oct << (written.st_mode & 07777);
    }
}

// Where the original cannot be linked into the store it is kept by copy, and undo renames that
// copy back: a copy made like a new file would take the folder's default ACL and give the
// restored file to whoever that ACL names. Both the copy and the file undo gives back must carry
// the original's owner, group, mode, ACL (here: none beyond the mode) and times, for a run by
// root and one by the file's owner.
TEST(AccessTest, AnOriginalKeptByCopyAndUndoneIsAsOpenAsTheOriginalWasAndNoMore) {
    if (!RunningAsRoot())
        GTEST_SKIP() << "a file of a chosen owner and group needs root to set up";
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed: no way to refuse the hard link";
    const TBytes original = {0x80, 0xA0};
    const timespec mtime{1600000000, 123456789};
    const struct {
        const char* who;
        bool asOwner;
    } runs[] = {{"root", false}, {"the owner", true}};
    for (const auto& run : runs) {
        TTempDir root;
        ASSERT_EQ(::chmod(root.Path().c_str(), 0755), 0);
        const auto folder = root / "folder";
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), kOwner.uid, kOwner.gid), 0);
        const auto file = folder / "f";
        WriteBytes(file, original);
        ASSERT_EQ(::chown(file.c_str(), kOwner.uid, kTeam), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        const timespec times[2] = {mtime, mtime};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        // Set after the file was made: every file made in the folder from now on would give
        // user 1235 access.
        const int folderError = SetAcl(folder, ACL_TYPE_DEFAULT, "u::rwx,g::rwx,o::---,u:1235:rwx,m::rwx");
        if (folderError == ENOTSUP)
            GTEST_SKIP() << "the file system of " << folder << " has no ACLs: nothing to inherit";
        ASSERT_EQ(folderError, 0) << std::strerror(folderError);
        ASSERT_EQ(::acl_extended_file(file.c_str()), 0) << AclText(file);

        const auto actAs = [&] {
            ::setenv("GLYPHMILL_KEEP_ORIGINALS", "1", 1);
            // LeakSanitizer, in a sanitized driver, cannot work under a tracer.
            const char* asan = std::getenv("ASAN_OPTIONS");
            ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
            if (run.asOwner && !BecomeUser(kOwner))
                ::_exit(99);
        };
        const std::vector<std::string> convert = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=link,linkat",
                                                  "-e", "inject=link,linkat:error=EPERM", GLYPHMILL_RUN,
                                                  "--keep-by", "link", "--code-page", "1", folder.string()};
        ASSERT_EQ(Wait(Spawn(convert, root / "run", actAs)), 0) << run.who;
        ASSERT_NE(ReadText(root / "run").find("message Directory Succesfully Converted!"), std::string::npos)
            << run.who << "\n" << ReadText(root / "run");
        ASSERT_EQ(ReadBytes(file), (TBytes{0xC0, 0xE0})) << run.who;

        const TFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const auto records = ListRuns(folderFd.Get());
        ASSERT_EQ(records.size(), 1u) << run.who;
        ASSERT_EQ(records[0].files.size(), 1u) << run.who;
        EXPECT_TRUE(records[0].files[0].kept == TKeptBy::Copy || records[0].files[0].kept == TKeptBy::Reflink)
            << run.who << ": kept by \"" << KeptByText(records[0].files[0].kept) << "\"";
        const auto kept = folder / ".glyphmill" / "runs" / records[0].id / "f";
        const auto expectAsTheOriginal = [&](const fs::path& path, const char* which) {
            const struct stat info = StatOf(path);
            EXPECT_EQ(ReadBytes(path), original) << run.who << ", " << which;
            EXPECT_EQ(::acl_extended_file(path.c_str()), 0) << run.who << ", " << which << ":\n" << AclText(path);
            EXPECT_EQ(info.st_mode & 07777, 0640u) << run.who << ", " << which << ": " << std::oct << (info.st_mode & 07777);
            EXPECT_EQ(info.st_uid, kOwner.uid) << run.who << ", " << which;
            EXPECT_EQ(info.st_gid, kTeam) << run.who << ", " << which;
            EXPECT_EQ(info.st_mtim.tv_sec, mtime.tv_sec) << run.who << ", " << which;
            EXPECT_EQ(info.st_mtim.tv_nsec, mtime.tv_nsec) << run.who << ", " << which;
        };
        expectAsTheOriginal(kept, "the kept copy");

        const std::vector<std::string> undo = {GLYPHMILL_RUN, "--undo", folder.string()};
        ASSERT_EQ(Wait(Spawn(undo, root / "undo", actAs)), 0) << run.who << "\n" << ReadText(root / "undo");
        expectAsTheOriginal(file, "the file undo gave back");
    }
}

}  // namespace
}  // namespace glyphmill

// Who may do what with a converted file: never more than with the original. The source is only
// read; the group, the access ACL and extended attributes are kept; a folder's default ACL never
// reaches the converted file.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <acl/libacl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "ConvertFile.h"
#include "Posix.h"
#include "TestSupport.h"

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

}  // namespace
}  // namespace glyphmill

// A fresh temporary folder per test, removed afterwards (unlocking anything a
// test locked first).
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MacErrors.h"
#include "Metadata.h"

// Base fixture whose Make helpers take a name inside the folder and return the full path, the form
// the store's calls are given.
class MetaSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/talvane-meta-XXXXXX";
    // mkdtemp writes the final name into the array, so it must be writable and is copied only
    // afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }

  void TearDown() override {
    std::error_code ec;
    // Linux refuses to delete an immutable file or the entries of an immutable folder, so the
    // flags go before remove_all.
    for (auto& e : std::filesystem::recursive_directory_iterator(root_, ec)) ClearImmutable(e.path());
    ClearImmutable(root_);
    std::filesystem::remove_all(root_, ec);
  }

  std::string Path(const std::string& leaf) const { return root_ + "/" + leaf; }

  std::string MakeFile(const std::string& leaf, const std::string& content = "data") const {
    // The temporary stream closes at the end of this statement, so the content is written before
    // the path is returned.
    std::ofstream(Path(leaf), std::ios::binary) << content;
    return Path(leaf);
  }

  std::string MakeFolder(const std::string& leaf) const {
    std::filesystem::create_directory(Path(leaf));
    return Path(leaf);
  }

  // The target is stored as given: a bare name resolves from the link's own folder and need not
  // exist.
  std::string MakeLink(const std::string& leaf, const std::string& target) const {
    std::filesystem::create_symlink(target, Path(leaf));
    return Path(leaf);
  }

  static std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
  }

  static void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // The item's resource fork size as the store reports it.
  static UInt64 ForkSize(const std::string& path) {
    // Starts at an unlikely size, so a call that succeeds without setting it does not pass for an
    // empty fork.
    UInt64 size = 99;
    EXPECT_EQ(noErr, MetaGetResourceForkSize(path.c_str(), &size));
    return size;
  }

  // Looks at the item itself, so a link whose target is gone still exists.
  static bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }

  // Names in the sandbox folder (temporary sidecars would show here).
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(root_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static void ClearImmutable(const std::filesystem::path& p) {
    if (std::filesystem::is_symlink(p)) return;
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer.
    const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
      // The set call replaces all flags, so the others are passed back as read.
      flags &= ~FS_IMMUTABLE_FL;
      (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }

  std::string root_;
};

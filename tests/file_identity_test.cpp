// Files told apart as the system tells them: one file by any of its names, and a file open for
// writing that was removed, replaced or moved under its name.
#include "system/file_identity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using platform::Whereabouts;

class FileIdentityTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const {
    return folder_.filePath(QString::fromStdString(name)).toStdString();
  }
  void Make(const std::string& name, const std::string& text = "x") const {
    std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << text;
  }
  QTemporaryDir folder_;
};

// One file by two names is one: a symbolic link, a hard link, a path through "..", a link to its
// folder; a file not there yet is one with another path to the same place, and never one with a
// file that is there.
TEST_F(FileIdentityTest, OneFileByAnyOfItsNamesIsOne) {
  Make("a.csv");
  Make("b.csv");
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(Path("a.csv").c_str(), Path("link.csv").c_str()), 0);
  ASSERT_EQ(::link(Path("a.csv").c_str(), Path("hard.csv").c_str()), 0);
  ASSERT_EQ(::symlink(Path("sub").c_str(), Path("folder").c_str()), 0);
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {Path("a.csv"), Path("a.csv"), true},
      {Path("a.csv"), Path("link.csv"), true},
      {Path("a.csv"), Path("hard.csv"), true},
      {Path("a.csv"), Path("sub/../a.csv"), true},
      {Path("a.csv"), Path("b.csv"), false},
      {Path("new.csv"), Path("sub/../new.csv"), true},
      {Path("sub/new.csv"), Path("folder/new.csv"), true},
      {Path("new.csv"), Path("other.csv"), false},
      {Path("a.csv"), Path("a.csv.new"), false},
      {Path("no folder/new.csv"), Path("no folder/new.csv"), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::SameFile(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(platform::SameFile(c.b, c.a), c.same) << c.b << " " << c.a;
  }
}

// A file open for writing, as a recording holds one: there while its name names it; removed,
// replaced by another file (a save over it, a new file made after it was removed) or moved away
// told as such.
TEST_F(FileIdentityTest, AFileOpenForWritingIsToldRemovedReplacedOrMoved) {
  const std::string path = Path("rec.csv");
  const struct {
    const char* what;
    void (*change)(const std::string& path, const std::string& other);
    Whereabouts where;
  } cases[] = {
      {"left alone", [](const std::string&, const std::string&) {}, Whereabouts::kThere},
      {"written to by another",
       [](const std::string& path, const std::string&) {
         std::ofstream(path, std::ios::app) << "y";
       },
       Whereabouts::kThere},
      {"removed", [](const std::string& path, const std::string&) { std::remove(path.c_str()); },
       Whereabouts::kRemoved},
      {"saved over",
       [](const std::string& path, const std::string& other) {
         std::rename(other.c_str(), path.c_str());
       },
       Whereabouts::kReplaced},
      {"removed and made anew",
       [](const std::string& path, const std::string&) {
         std::remove(path.c_str());
         std::ofstream(path) << "new";
       },
       Whereabouts::kReplaced},
      {"moved",
       [](const std::string& path, const std::string&) {
         std::rename(path.c_str(), (path + ".old").c_str());
       },
       Whereabouts::kMoved},
      {"moved, a link left at its name",
       [](const std::string& path, const std::string&) {
         std::rename(path.c_str(), (path + ".old").c_str());
         (void)::symlink((path + ".old").c_str(), path.c_str());
       },
       Whereabouts::kThere},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(path.c_str());
    std::remove((path + ".old").c_str());
    Make("rec.csv");
    Make("other.csv", "other");
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    c.change(path, Path("other.csv"));
    EXPECT_EQ(platform::WhereaboutsOf(fd, path), c.where);
    EXPECT_EQ(platform::WhereaboutsText(c.where).empty(), c.where == Whereabouts::kThere);
    ::close(fd);
  }
}

}  // namespace

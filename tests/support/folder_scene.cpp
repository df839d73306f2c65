// folder_scene.cpp - the named-output tests' folders of the user and of another user.
#include "support/folder_scene.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace qdtest {

// Root is the only user whose chown can give files and links to the other user, so the scene's
// "his" parts hang on this.
bool asRoot() { return geteuid() == 0; }

void makeFolder(const char* path, mode_t mode) {
  // Made at 0700 first, the folder stays closed to others until chmod, which the umask does not
  // touch, sets the final mode, the sticky bit of 01777 included.
  ASSERT_EQ(mkdir(path, 0700), 0) << path;
  ASSERT_EQ(chmod(path, mode), 0) << path;
}

void makeFolderScene(const std::vector<std::string>& endings) {
  makeFolder("private", 0700);
  for (const std::string& ending : endings) writeFile("private/out" + ending, "the user's\n");
  makeFolder("open", 0777);
  ASSERT_EQ(symlink("../private", "open/L"), 0);
  makeFolder("open/D", 0755);
  makeFolder("sticky", 01777);
  ASSERT_EQ(symlink("../private", "sticky/L"), 0);
  writeFile("sticky/own.pof", "the user's own\n");
  makeFolder("mine", 0755);
  ASSERT_EQ(symlink("../private", "mine/L"), 0);
  makeFolder("mine/D", 0755);
  // Without root the scene stops here: sticky/L stays the user's and no planted files exist.
  if (!asRoot()) return;
  // lchown changes the owner of the link itself, not of the "private" folder it points to.
  ASSERT_EQ(lchown("sticky/L", kOtherUser, kOtherUser), 0);
  for (const std::string& ending : endings) {
    const std::string planted = "sticky/planted" + ending;
    writeFile(planted, "his\n");
    ASSERT_EQ(chown(planted.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
  }
}

}  // namespace qdtest

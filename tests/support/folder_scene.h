// folder_scene.h - the folders of the named-output tests: a user's private files and the ways to
// them another user could turn (a link in a folder others may write, his link in a sticky folder,
// a file he planted there) beside the user's own ways, in the test's working folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qdtest {

// The other user of the scenes, "nobody"; files and links are his only when the test runs as
// root (chown).
inline constexpr uid_t kOtherUser = 65534;
bool asRoot();

// Makes the folder and gives it mode whatever the umask. Fails the test when it cannot.
void makeFolder(const char* path, mode_t mode);

// The scene, one file of each ending given ("private/out<ending>"):
// - "private" (0700) holds the user's files "out<ending>", each "the user's\n";
// - "open" (0777) holds the user's link L to "private" and a real folder D (0755);
// - "sticky" (01777) holds a link L to "private" and the user's "own.pof"; as root L is the other
//   user's, and he planted "planted<ending>" there ("his\n", mode 0666);
// - "mine" (0755) holds the user's own link L to "private" and a real folder D (0755).
void makeFolderScene(const std::vector<std::string>& endings = {".pof"});

}  // namespace qdtest

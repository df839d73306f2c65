// run_folder.h - the folder of one top-level run's temporary files. It is made inside the folder
// the job names for them ("*TMP_DIR" or tempDirectory) once the run has read its job, shared by
// every run nested in it, and removed with its contents when the run that made it ends, whatever
// its result. So two runs, one after the other in a process or at once in two processes, never
// meet in a temporary file, and the named folder keeps nothing of a run.
#pragma once

// Opens the folder of the current run for owner (the running record) and returns its path. With
// no folder open, a new one is made inside base (platMakeRunFolder) and owner becomes its maker.
// With one open, a run nested in the maker's (a deeper host run) gets the open folder, whatever
// base it names. An open folder of a run that ended without closing it (its maker runs again, or
// no host run encloses the current one any more) is removed and a new one made.
// A folder put at the new folder's name between its making and its opening (not empty, or not
// the user's) is not taken for the run's: it is left as it is and no folder is opened.
// base must be closed to other users (platMakeRunFolder): where another user could move the
// run's folder aside and put his own in its place, or point a link on the way to base elsewhere,
// the run's files, opened by name, would be written through his links, so such a base is
// refused. Where base leads through a link, the path names the folder from where the link led.
// The folder is anchored (platAnchorFolder): every file the run reaches by a path inside it is
// made, opened, read back and removed through the folder made, even where the path has come to
// name another folder meanwhile (runFolderIntact tells).
// Returns the path (valid until the folder is closed); null with errno set when no folder can be
// made (nothing is then open), runFolderProblem telling why where errno cannot.
const char* runFolderOpen(const void* owner, const char* base);
// Why the last runFolderOpen failed when errno cannot say it (a base another user could swap the
// folder in); null otherwise.
const char* runFolderProblem();

// The end of owner's run: when owner made the open folder, the files the run made in it are
// removed by the names it made them under, and then the folder (platRemoveAnchoredFolder; all
// kept on disk when keep is 1); it is forgotten. A nested run's call changes nothing. A path that
// no longer names the folder the run made (moved or replaced) is left alone, and so is every entry
// the run did not make (the folder then stays).
// Returns 1; 0 with errno set when the folder could not be removed whole (ENOTEMPTY: entries the
// run did not make), or was no longer there (ESTALE); it is forgotten all the same.
int runFolderClose(const void* owner, int keep);

// Whether owner's run keeps its folder when it ends (keep 1: its job keeps its temporary files,
// or the debug switch is on): said once the run knows it, so that whatever ends the run keeps
// them as its own end would, a second stop signal too (qdCSremoveRunFiles then removes nothing).
// A call of a run that did not make the open folder changes nothing.
void runFolderSetKept(const void* owner, int keep);

// The open folder's path, or null when none is open.
const char* runFolderPath();
// The maker of the open folder, or null when none is open.
const void* runFolderOwner();
// 1 when the open folder's path still names the folder the run made (or none is open); 0 when it
// was moved or replaced.
int runFolderIntact();

// Test seam: hook (null: none) runs with the folder's path each time runFolderOpen has made a new
// folder, before the run writes anything there: a test turns a link or moves the folder there.
void runFolderSetMadeHookForTest(void (*hook)(const char* path));
// Test seam: removes an open folder and forgets it.
void runFolderResetState();

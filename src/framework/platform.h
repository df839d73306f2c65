// platform.h - the few things the library asks of the operating system: its own file name, the
// build's version constants, a "C" locale for number parsing, random job ids, the clock, the
// process id, the home folder and the file-system questions of the readers and writers. Nothing
// outside this module calls the operating system.
#pragma once

#include <locale.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Address that identifies the library (the base of the loaded object holding this code); null
// when the system cannot say.
void* platModuleHandle();

// Writes the absolute file name of the loaded object that holds this code into out (size bytes,
// NUL-terminated). The name is fixed when the object is loaded: a relative name (the one the
// program was started or loaded by) is taken from the current folder of that moment, never of
// the call's (a host or a test may have changed folder since). Returns 1 written; 0 when the name
// is unknown or does not fit (out is then empty). A name is never truncated.
int platModuleFileName(char* out, int size);

// The build's file version: text (e.g. "1.0.0.0") and its four numbers.
const char* platFileVersionText();
void platFileVersionNumbers(int out[4]);

// A "C" locale object for locale-independent parsing (strtod_l); created on first use and kept
// for the life of the process. Null only when the system could not create it (no memory).
locale_t platCLocale();

// Writes a new random version-4 UUID as lower-case 8-4-4-4-12 hexadecimal text (36 characters)
// into out (size bytes). Returns 1 written; 0 when the system gave no random bytes or out is null
// or shorter than 37 bytes (out is then empty when it has room for the NUL).
int platRandomUuid(char* out, std::size_t size);

// The wall clock in milliseconds since 1970-01-01 UTC.
std::int64_t platNowMillis();
// A steady clock in milliseconds from an arbitrary start: for run times (it never jumps).
std::int64_t platSteadyMillis();

// Formats the local time of epochSeconds with a strftime format in the "C" locale (day and month
// names in English whatever locale the host set) into out (size bytes, NUL-terminated).
// Returns 1 written; 0 when the time cannot be converted or the text does not fit (out is then
// empty).
int platLocalTimeText(char* out, std::size_t size, const char* format, std::int64_t epochSeconds);

// The wall clock in whole seconds since 1970-01-01 UTC.
std::int64_t platNowSeconds();

// The id of the running process.
long platProcessId();

// The user's home folder (the environment's HOME), or null when it is not set.
const char* platHomeDir();

// Creates the file path anew and empty, atomically: it must not exist yet. Returns 1 created
// (and closed); 0 when a file of that name exists; -1 for any other failure or a null path.
int platCreateNewFile(const char* path);

// 1 when path names a regular file (not a folder, device or pipe), else 0 (also for null).
int platIsRegularFile(const char* path);
// 1 when the open stream is a regular file, else 0 (also for null).
int platIsRegularStream(std::FILE* stream);
// 1 when both paths name the same file (the same device and file number); 0 when they name
// different files; -1 when either cannot be examined (missing, or null).
int platSameFile(const char* a, const char* b);

// The size of the open file in bytes into *size, with the stream put back at its start. Returns
// 1; 0 when the stream cannot seek (stream position then undefined) or an argument is null.
int platFileSize(std::FILE* stream, std::int64_t* size);

// 64-bit stream positions: platTell gives the position from the start (-1 when it cannot be
// told); platSeek moves there (1, or 0 when the stream cannot seek).
std::int64_t platTell(std::FILE* stream);
int platSeek(std::FILE* stream, std::int64_t offset);

// Test seam: releases the cached "C" locale object (a new one is made on next use).
void platResetState();
// What a path names (links followed, the path walked as platOpenRegularRead walks it): a regular
// file, something else that exists (a folder, a FIFO, a device, a socket), or nothing that can be
// examined. Readers open only regular files: a FIFO would block the open for ever; writers replace
// only regular files.
inline constexpr int kPlatRegularFile = 1;
inline constexpr int kPlatOtherFile = 0;
inline constexpr int kPlatNoFile = -1;
int platPathKind(const char* path);

// Opens path for reading ("rb") only when it names a regular file. The path is walked once, one
// name at a time through descriptors from "/" or the current folder (links read where they lie and
// walked the same way, at most 40 of them, ".." taken from the folder reached), and the file is
// opened in the folder the walk reached, never through a link of its own name, so nothing can
// turn the way between the walk and the open. The file is opened without waiting (a FIFO with no
// writer would block an ordinary open for ever) and then examined through the open descriptor, so
// what is read is what was examined. Returns the stream; null with errno
// set when it cannot be opened, and *kind (when given) tells which: kPlatNoFile for a file that
// cannot be opened (missing, no permission), kPlatOtherFile for a folder, FIFO, device or socket.
// Within a run, a name that the run's inputs keep (platOpenInput, below) is read from the file
// kept, as platOpenInput reads it.
std::FILE* platOpenRegularRead(const char* path, int* kind);
// Opens path for reading ("rb") only when the user alone controls what it reads: path must be
// absolute; its folder is walked as a library's is (platLibOpen: every folder on the way and the
// file's own the user's or root's and closed to others' writes unless sticky, every link on the
// way the user's or root's in such a folder), and the file, opened there without following a
// link, must be a regular file of the user's or root's that no one else may write, and, in a
// folder others may write to (a sticky one, or one open to group or other writes), a file of one
// name only: a second name (a hard link) another user made there to a file of the user's is
// refused as the named outputs refuse it (kPlatLinkedFileWhy). A switch read from a folder another
// user may write would let him switch the user's runs. Departure: such a link was taken, where
// the named outputs refused the same file. Returns the stream;
// null with errno set (ENOENT: no such file or folder; EACCES, ELOOP, EINVAL: refused) and the
// reason in why (whySize bytes; "" when the stream opens; why may be null).
std::FILE* platOpenOwnRead(const char* path, char* why, std::size_t whySize);
// The few words a reader gives for a file that platOpenRegularRead refused as kPlatOtherFile.
inline constexpr char kPlatNotRegularWhy[] = "not a regular file (a folder, a FIFO or a device)";
// Test seam: hook (null: none) runs with the path in platOpenRegularRead between the walk to the
// file's folder and the open of the file.
void platSetReadWalkedHookForTest(void (*hook)(const char* path));

// The identity of a file or folder (its device and file number), to tell later whether a name
// still names it.
struct PlatFileId {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
};
// Whether two identities are of the same file.
inline bool platSameId(const PlatFileId& a, const PlatFileId& b) {
  return a.dev == b.dev && a.ino == b.ino;
}
// The identity of the file path names, links followed (a path in the anchored run folder through
// that folder), into *id: its status is asked, nothing is opened. Returns 1; 0 with errno set when
// nothing there can be examined (missing, a null or empty path).
int platFileIdOf(const char* path, PlatFileId* id);

// ---- the run's inputs: each file a job names for reading opened once per run ----
//
// A run reads several of its files more than once (a boundary is counted, read, and read again as
// regions; the part is loaded for the slicing and again for the holder's check). Opened by name
// each time, a file saved again while the run went (an editor or a sync tool puts a new file at
// the name) gave the readers of one run two versions, and a toolpath made of both. Within a run
// the first open of a file the job names keeps its descriptor, and every later open of that name
// (or of another name that reaches the same name in the same folder) reads that same file from
// its start, through a stream of its own: one version for the whole run. Nothing is copied: a
// surface file of any size costs one descriptor. Every read of such a stream examines the file
// after taking its bytes (its identity, size, modification time, and change time while its link
// count, mode and owner stay: a name renamed over it or removed, a chmod or a chown, leaves the
// content as it was), and so does every later open: a file written again in place, cut short or
// grown while a reader reads it fails that read (errno ESTALE), never handing on a byte of the
// new content, and is refused from then on to every reader (kPlatChangedWhy). A write that leaves
// that stamp as it was is not seen: one through a shared memory map into pages already written
// since the system last saved them gets no new time from the kernel. The run checks its
// inputs so once more before it reports its toolpath done (platInputsChanged). A first open that
// failed gives the same failure for the rest of the run. Files of the run's own folder
// (platAnchorFolder) are never kept: the run writes them. Outside a run (platInputsBegin ..
// platInputsEnd) every open goes to the file system. Departure: each reader opened the file by its
// name when it needed it (a boundary three times in a run, the part up to three times), and 10 runs
// in 60 of a job whose boundary was saved again while it ran wrote a toolpath of both versions,
// exit 0; and a part written over in place during its one reading gave a toolpath of neither
// version, exit 0. The readers of the files a job names open them with platOpenInput;
// platOpenRegularRead reads a name the run keeps from the kept file too, and any other name as it
// is now. (A second list of the run's inputs lives in run_inputs.h, runInputsNote: the files the
// job names with the words that name them, noted before any output opens, which every named
// output is judged against; this one holds the descriptors of what readers opened, and knows no
// key. run_inputs.h tells why two.)

// Opens path as platOpenRegularRead does, as a file the job names for reading: within a run the
// first open is kept as above. Returns the stream (read only, its place independent of every
// other stream of the file; within a run fileno gives no descriptor for it); null with errno set,
// *kind (when given) as platOpenRegularRead gives it.
std::FILE* platOpenInput(const char* path, int* kind);
// Why the file a job names cannot be read, as platOpenInput opens it (and kept so for the run):
// kPlatNotRegularWhy, kPlatChangedWhy, or the system's words for the error ("No such file or
// directory" when it gives none); null when it can be read.
const char* platInputProblem(const char* path);
// The words of a failed open: kPlatNotRegularWhy for kind kPlatOtherFile, kPlatChangedWhy for
// ESTALE, else the system's words for err (a missing file for 0).
const char* platReadFailWhy(int err, int kind);
inline constexpr char kPlatChangedWhy[] =
    "the file changed while the run read it (written again in place); run the job again";
// The words of a reader whose read failed before the file's end (for any cause but a change).
inline constexpr char kPlatReadFailedWhy[] = "the file cannot be read to its end (a read failed)";
// Whether, within a run, the file the run keeps for path (a name an open of it gave) was written
// again in place since its open: found so by a read of it, or now, the file examined as every
// read examines it (and marked so: every later reader is refused). A reader whose read failed or
// whose text made no sense asks here, to tell the change rather than what it read. false outside
// a run, for a name the run does not keep, and for a first open that failed.
bool platInputChanged(const char* path);
// The check of run's inputs before it reports its toolpath done: every file it keeps examined as
// a read examines it. Returns the name of the first one written again in place since its open
// (the name it was first opened by; marked so), null when none was (or run is not the run whose
// inputs are kept: a run inside the run leaves the check to the run it is in).
const char* platInputsChanged(const void* run);
// The run's inputs begin where run (a cycle record, any address) starts to read its sources:
// what earlier runs kept is released. A run begun while another run is running (a cycle the
// running one runs inside itself) shares the running one's inputs and changes nothing.
void platInputsBegin(const void* run);
// run's computing begins: from now on a run begun by another record is one inside it. A run
// that was not begun begins here.
void platInputsRunning(const void* run);
// run ends: what it kept is released (another record's end changes nothing).
void platInputsEnd(const void* run);
// No run, nothing kept, no test hook: as at load.
void platInputsResetState();
// Test seam: hook (null: none) runs with the path and the file's identity at every open of a
// regular file for reading that reaches the file system (platOpenRegularRead, platOpenInput):
// a test counts the opens of each file.
void platSetReadOpenHookForTest(void (*hook)(const char* path, const PlatFileId* id));
// Test seam: hook (null: none) runs before every read of a stream of a kept file, with the name
// the file was first opened by, the offset the read begins at and the bytes it asks for: a test
// writes into the file at a chosen byte of a reading. Reset with the run's inputs.
void platSetInputReadHookForTest(void (*hook)(const char* path, long long offset,
                                              std::size_t size));

// Creates a new, private folder (mode 0700) inside base, named kPlatRunFolderPrefix followed by
// the process id, '-' and a counter of the process, into out (size bytes). A name that exists
// (left by a run that was killed, or anything else) is never reused: the next counter is tried.
// base is reached by the walk the named outputs take (platPlaceOpen), and base and every folder
// on the way must be closed to other users as the folders on the way to a library are
// (platLibOpen): the user's or root's, with no group or other write permission unless sticky
// (others may then add names, never move the user's). Another user who may rename names in one of
// them could move the run's folder aside while the run works and put his own in its place, whose
// links named like the run's files would take the run's writes into any file the user may write:
// the run's files are opened by name, so such a base is refused. The folder is made through the
// descriptor the walk reached and must be what out names once made (a base whose links were changed
// meanwhile is refused as well), and, opened, an empty folder of the user's: a folder put at its
// name between its making and its opening (by the user's own hand, as no other may rename names in
// base) is refused and left as it is, entries and all. Departure: such a folder was taken for the
// run's, and the run's end emptied it. Every symbolic link on the way (and on the way its target
// names) must belong to the user or root and lie in a folder closed to others as above, else
// another user could point the link at a folder of his own. Where a link is on the way, out names
// the folder from the folder the walk reached (links resolved), so that no later use of the path
// goes through a link; else from base as written. The folder made stays open for platAnchorFolder,
// which takes it rather than its name. Returns 1 created, its identity in *id (when given); 0 with
// errno set (out then empty) when base is no folder, cannot be written, or the name does not fit;
// kPlatRunFolderRefused (out empty) when another user could swap the folder, the reason in why
// (whySize bytes; "" for other ends).
inline constexpr char kPlatRunFolderPrefix[] = "qdmill-";
inline constexpr int kPlatRunFolderRefused = -1;
int platMakeRunFolder(const char* base, char* out, std::size_t size, PlatFileId* id = nullptr,
                      char* why = nullptr, std::size_t whySize = 0);
// 1 when path itself (a link is not followed) is the folder of identity id, else 0 (also for
// null).
int platIsFolder(const char* path, const PlatFileId* id);

// Anchors the folder path, which must be the folder of identity id (not a link): from then on a
// path that begins with path and a '/' is made, opened, read back, renamed and removed relative
// to the descriptor of that folder by the functions of this module that take a path (openat,
// unlinkat, renameat; a file read back from it is never read through a link of its name), never by
// the path: a link on the way turned, or the folder moved aside and another put at its name,
// leaves the run's files where they are. One folder is anchored at a time: the run's own
// (run_folder.h). platIsFolder alone still asks what the path names. Returns 1; 0 with errno set
// (nothing anchored; ESTALE when path names another folder).
int platAnchorFolder(const char* path, const PlatFileId* id);
// Forgets the anchored folder (none: nothing happens).
void platReleaseFolder();
// Removes what the run made in the anchored folder, by the names it made them under there (every
// name a function of this module created, wrote or renamed to inside it), and then the folder,
// only while its path still names it and only when that leaves it empty: an entry the run did not
// make stays, and so does the folder then. The folder stays anchored. Returns 1 removed; 0 with
// errno set (ESTALE: the path names another folder; ENOTEMPTY: entries the run did not make are
// left; EINVAL: none anchored).
int platRemoveAnchoredFolder();
// platRemoveAnchoredFolder for a signal handler that ends the process: removes the names the run
// made in the anchored folder, relative to the folder's descriptor, and then the folder while its
// path still names it and nothing else is left in it; an entry the run did not make stays, and
// so does the folder then. A folder the run keeps (platKeepAnchoredFolder) is left whole, as the
// run's own end leaves it. Async-signal-safe: system calls only, on a copy of the path and the
// names kept in fixed storage as they are noted (no allocation, no lock, no stdio); a name beyond
// that storage stays, and the folder with it. errno is changed. Returns 1 the folder is gone;
// kPlatAnchoredKept the run keeps it (nothing removed); 0 none is anchored, or the folder stays.
// Departure: a second stop signal removed the files of a run that kept them (removeTempFiles
// false), where its own end keeps them.
inline constexpr int kPlatAnchoredKept = 2;
int platRemoveAnchoredNow();
// Whether the run keeps the anchored folder and its files when it ends (keep 1: its job keeps its
// temporary files, or the debug switch is on), so that platRemoveAnchoredNow keeps them too,
// whatever ends the run. A new anchor, and its release, set it back to 0.
void platKeepAnchoredFolder(int keep);
// Test seam: hook (null: none) runs with the path in platMakeRunFolder between the folder's
// making and its opening: a test puts another folder at its name there.
void platSetRunFolderMkdirHookForTest(void (*hook)(const char* path));

// Opens path as std::fopen does for mode ("r", "w" or "a", with "+", "b" or "t" after it), but
// never through a symbolic link of that name (errno ELOOP): the run's temporary files are opened
// this way, so a link planted under a run file's name is refused rather than written through.
// Returns the stream; null with errno set (EINVAL for a mode it does not know, or null).
std::FILE* platOpenNoLink(const char* path, const char* mode);

// Removes the folder path with everything in it. Symbolic links inside are removed as links,
// never followed, and a path that is itself a link is refused (errno ENOTDIR), so nothing outside
// the folder is touched. Returns 1 removed; 0 with errno set (what could be removed is gone).
int platRemoveFolderTree(const char* path);

// Renames from to to, replacing a file to in one step. Returns 1, or 0 with errno set.
int platRename(const char* from, const char* to);
// Removes a file. Returns 1, or 0 with errno set.
int platRemoveFile(const char* path);

// ---- POF files written whole: the text of a run kept aside until its end ----

// Opens a new temporary file without a name in folder (the current folder when it is empty):
// nothing of it is left behind when the process ends, however it ends, and it never shows in the
// folder (where the file system has no unnamed files, a named one is unlinked at once). Returns
// the stream (read and write), or null with errno set (also for a null folder).
std::FILE* platOpenUnnamedIn(const char* folder);
// Opens a new temporary file in memory, read and write, that no folder holds (gone with its
// stream, or the process). Returns the stream, or null with errno set where the system has none.
std::FILE* platOpenMemoryText();
// Moves the text of the stream (from the start of its file, read and write: one of the three
// above) into a new unnamed file in folder, and puts the new file under the stream: the stream
// stays the same object, flushed, and writes on at the end of the moved text; its old file is
// released. Returns 1; 0 with errno set (the stream then stays on its old file, unchanged).
int platMoveTextInto(std::FILE* stream, const char* folder);
// Test seam: hook (null: none) runs after each piece platPlaceAppendWhole has written, with the
// signals held, so that a test sends a signal in the middle of an append.
void platSetAppendPieceHookForTest(void (*hook)());
// The file name that the system knows for an open stream, into out (size bytes). Returns 1; 0
// when it cannot be told (out then empty when it has room).
int platStreamName(std::FILE* stream, char* out, std::size_t size);

// ---- dynamic libraries: the optional external services, loaded for one call ----

// Loads the shared library path for its caller, checking the very file that is loaded: path must
// be absolute (a bare name would go through the dynamic loader's search path, where an empty
// element of LD_LIBRARY_PATH "/opt/x:" stands for the current folder). The folder part of path is
// walked once as a named output's is (platPlaceOpen), the library's own folder judged too, and
// the file is opened in the folder reached without
// following a link (O_NOFOLLOW): the file must be a regular file of the user running the process
// or of root that no one else may write (no group or other write permission), and no folder on
// the way may be written by anyone else (owned by the user or root, with no group or other write
// permission unless it is sticky, as /tmp is); every symbolic link on the way to the library's
// folder (and on the way its target names) must belong to the user or root and lie in such a
// folder. The loader then maps that same open file
// (/proc/self/fd/N, RTLD_NOW | RTLD_LOCAL), so a file swapped in at the name after the checks is
// never run. Departure: the file and its own folder were checked by their resolved path and the
// unresolved path was loaded afterwards, with the folders above unchecked: another user who could
// write one of them could swap in a library of their own between the check and the load.
// Returns kPlatLibLoaded with the handle in *handle; kPlatLibRefused when a check fails (a
// relative path, a link, a file that is no regular file, belongs to another user or may be
// written by others, or such a folder), kPlatLibMissing when there is no such file (or folder),
// kPlatLibFailed when the loader refused the file; *handle is then null and platLibError tells why.
inline constexpr int kPlatLibLoaded = 1;
inline constexpr int kPlatLibRefused = 0;
inline constexpr int kPlatLibMissing = -1;
inline constexpr int kPlatLibFailed = -2;
int platLibOpen(const char* path, void** handle);
// Test seam: hook (null: none) runs in platLibOpen after every check has passed and just before the
// checked file is loaded, with the path it was given: a test swaps the file there.
void platLibSetCheckedHookForTest(void (*hook)(const char* path));
// The address of the exported symbol name, or null when the library has none (or an argument is
// null).
void* platLibSymbol(void* handle, const char* name);
// Closes a handle of platLibOpen. Returns 1; 0 when the system refused (or for null).
int platLibClose(void* handle);
// The loader's text of the last failure of the three above, or "" when there is none.
const char* platLibError();
// The folder the optional libraries are loaded from, which only the host decides, never a job:
// the environment's kPlatExtLibDirVar when it is set and not empty (the host program sets it from
// its option --ext-lib-dir; a program of one's own sets it, or the user does), else the folder of
// the loaded object holding this code (the installed library folder). *fromHost (when given) is
// 1 for the first, 0 for the second. Returns 1 with the folder in out (size bytes); 0 when it is
// unknown or does not fit, -1 when memory for the library's own file name ran out (out then
// empty).
inline constexpr char kPlatExtLibDirVar[] = "QDMILL_EXT_LIB_DIR";
int platExtLibFolder(char* out, std::size_t size, int* fromHost) noexcept;

// ---- named outputs: the files a job names for writing ----

// A named output (the POF file, the exchange file, the report, the by-pass POF, the methods trace)
// at its place: the folder that holds it, reached by one walk and held open, and the file's name
// in it. The walk goes from a descriptor of its start ("/", or the current folder, every folder
// above which is judged too) one name at a time, each opened relative to the folder before it
// without following a link: every folder a name is looked up in must be the user's (or root's)
// and closed to others' writes unless sticky, every symbolic link met must be the user's (or
// root's) and lie in such a folder (its target is then walked the same way, 40 links at most),
// and ".." is taken from the folder reached. Nothing is resolved again by name: the file is made,
// opened, appended to and replaced relative to the folder reached, never through a link of its
// name (O_NOFOLLOW), so a link on the way turned, or a folder on the way renamed and replaced,
// cannot send the text elsewhere. A folder inside the anchored run folder is reached through it.
// A file at the name is refused when it belongs to another user (neither the user nor root),
// wherever it lies, and, in a folder another user may write (open to group or other writes, or
// his own), when it has more than one name (a hard link). Departure: the way was checked by name
// in two passes (the links as written, then the folders of the resolved path), and a name that
// was a folder at one pass and a link at the other was judged by neither; another user's file in
// his own folder closed to others was written.
inline constexpr int kPlatPlaceRefused = -1;
struct PlatPlace;
// Judges the way to path and opens its folder into *place (platPlaceClose frees it). Returns 1;
// 0 with errno set (a folder missing or no folder, a path ending in '/', no memory; *place null);
// kPlatPlaceRefused (*place null) when another user could turn a link or folder on the way, or
// planted the file, the reason in why (whySize bytes).
int platPlaceOpen(const char* path, PlatPlace** place, char* why, std::size_t whySize);
// Closes the place's folder and frees it (null: nothing happens).
void platPlaceClose(PlatPlace* place);
// A place's judge: asked, by its identity, of every file the place's writers are about to write
// where they open it (the file the append opened, the file the name leads to where it is
// replaced or removed), each time. Returns 1 where the run may not write that file, with the
// reason in why (whySize bytes), else 0. The file found when the place was opened may not be the
// one found at the end: another name may have been linked to another file meanwhile.
using PlatPlaceJudge = int (*)(const PlatFileId* id, char* why, std::size_t whySize);
// Gives the place its judge (null: none). The writers and platPlaceRemove then refuse a file the
// judge refuses (kPlatPlaceRefused; platPlaceRemove 0 with errno EACCES), nothing written or
// removed, and platPlaceForeignWhy gives the judge's reason.
void platPlaceSetJudge(PlatPlace* place, PlatPlaceJudge judge);
// The reasons a file found at an output's name is refused: another user's file where others may
// write (a folder open to others, or one of his own); another user's file elsewhere; a file with
// more than one name where others may write (a hard link he made to a file of the user's).
inline constexpr char kPlatForeignFileWhy[] =
    "the file belongs to another user and lies in a folder others may write to";
inline constexpr char kPlatOthersFileWhy[] =
    "the file belongs to another user: a run writes only the user's own files";
inline constexpr char kPlatLinkedFileWhy[] =
    "the file has more than one name (a hard link) and lies in a folder others may write to: "
    "another user may have linked it there to a file of the user's";
// What the place's name holds now (a link is not followed): kPlatRegularFile, kPlatOtherFile,
// kPlatNoFile, or a link (kPlatLinkFile) or a regular file refused as another user's
// (kPlatForeignFile).
inline constexpr int kPlatLinkFile = 2;
inline constexpr int kPlatForeignFile = 3;
int platPlaceKind(const PlatPlace* place);
// What the place's name leads to, a link followed the way platOpenRegularRead follows it:
// kPlatRegularFile, kPlatOtherFile or kPlatNoFile.
int platPlaceTargetKind(const PlatPlace* place);
// The identity of the file the place's name leads to (a link followed) into *id: its status is
// asked in the place's folder, nothing is opened. Returns 1; 0 with errno set when there is none.
int platPlaceFileId(const PlatPlace* place, PlatFileId* id);
// Removes the file at the place's name (a link as a link). Returns 1; 0 with errno set (EACCES:
// the place's judge refused the file the name leads to; it stays).
int platPlaceRemove(PlatPlace* place);
// Whether the existing file at the place can be opened for appending (1; 0 no file; -1 with
// errno set, ELOOP for a link), and whether a new file can be made in its folder (1; -1 with errno
// set). Nothing is created.
int platPlaceCanAppend(const PlatPlace* place);
int platPlaceCanCreate(const PlatPlace* place);
// platOpenUnnamedIn of the place's folder.
std::FILE* platPlaceOpenUnnamed(const PlatPlace* place);
// The three writers of a place. Each returns 1; 0 with errno set; kPlatPlaceRefused when the file
// found at the name is one the run may not write (planted or linked after platPlaceOpen, or one
// the place's judge refuses, judged where the writer opens it; the reason: platPlaceForeignWhy):
// nothing is written.
//
// Appends everything written to from (from its start) to the regular file at the place, created
// when missing, whole or not at all, without a copy of the old text: the file is locked against
// other appenders, the text is written at its end, and on any failure the file is cut back to the
// length it had (and a file this call made is removed). A full disk, a file-size limit (SIGXFSZ
// is ignored meanwhile, so the write fails with EFBIG; its disposition is put back after) and a
// signal that arrives meanwhile and would run a handler or end the process (held until the file
// is cut back, errno EINTR) all leave the file as it was; the other signals are held until the
// append ends. A symbolic link is refused (errno ELOOP), and so is anything but a regular file
// (EINVAL). Departure: the old text and the run's were copied into a new file that took the
// name, which needed room for a second copy and cost more as the file grew. A kill that cannot be
// held (SIGKILL, a power cut) in the moment of the write may leave part of the run at the end,
// its last line without a line end: the next append first ends that line (a file whose last byte
// is no LF, or cannot be read because the file is write only, gets one unless it is empty, under
// the lock, as part of the append), so that none of its lines is joined to the torn one. A signal's
// cut back leaves the file as it was; the caller that lives on after the signal (its handler
// returned) may append again. The lock is waited for at most kPlatLockWaitMillis while another
// process holds it (anyone who may read the file may lock it), with the signals held as for the
// write: a signal that acts ends the wait (errno EINTR), and a lock still held at the bound ends
// it with errno EWOULDBLOCK (kPlatLockHeldWhy); nothing is written either way. Departure: the
// wait had no end, and a signal could not end it. Returns 1; 0 with errno set.
// (The host's help and docs/host.md give the wait in seconds.)
inline constexpr int kPlatLockWaitMillis = 3000;
inline constexpr char kPlatLockHeldWhy[] = "another process holds a lock on the file";
int platPlaceAppendWhole(PlatPlace* place, std::FILE* from);
// Puts everything written to from (from its start) at the place in one step, replacing what its
// name (a link of that name is replaced, never followed), whole or not at all: the text goes
// into a new file beside it, which then takes its name, with the signals held for the rename; a
// regular file's mode is kept. Returns 1; 0 with errno set (the name is then as it was).
int platPlaceReplaceWhole(PlatPlace* place, std::FILE* from);
// Appends text (n bytes) to the regular file at the place in one write, creating the file when it
// is missing: lines appended this way by several processes at once never interleave. A FIFO,
// device or folder is refused (errno EINVAL) without waiting, and so is a symbolic link (errno
// ELOOP).
int platPlaceAppendText(PlatPlace* place, const char* text, std::size_t n);
// Why the file now at the place's name is one the run may not write: the judge's reason where
// the place's last writer (or removal) was refused by its judge, else kPlatForeignFileWhy,
// kPlatOthersFileWhy or kPlatLinkedFileWhy; kPlatForeignFileWhy when it cannot be told.
const char* platPlaceForeignWhy(const PlatPlace* place);

// Whether a new file can be made in folder (empty: the current one), tried by making one: the way
// to folder is judged first as platPlaceOpen judges it, and only then is the probe
// ".qdmill-probe-<pid>-<n>" made and removed, through the judged folder's descriptor: nothing is
// made through a link or in a folder another user could turn. Returns 1 it can; 0 with errno set
// when it cannot; kPlatPlaceRefused (nothing made) with the reason in why (whySize bytes).
int platProbeFolder(const char* folder, char* why, std::size_t whySize);

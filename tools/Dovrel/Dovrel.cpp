// Dovrel: makes the shared temp folder "/.talvane_tmp" (under the machine
// root) a folder writable by everyone, run as root by the application when it
// cannot make or repair the folder itself. Options "?q" (q: quiet); always
// exits 0; writes to standard error only.
//
// The folder is made sticky (01777), so no user can remove or replace
// another's files in it, and belongs to root; a link or a file in its place
// is removed, never followed.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "MacErrors.h"
#include "MachineRoot.h"

namespace {

bool gQuiet = false;            // q: the lines marked verbose are not printed
std::string gTempFolderPath;    // "/.talvane_tmp" under the machine root

void Verbose(const char* text) {
  if (!gQuiet) std::fputs(text, stderr);
}

bool IsInOrder(const struct stat& st) { return (st.st_mode & 0777) == 0777; }

// A folder in order also belongs to root when root runs the tool.
void GiveToRoot(const char* path, const struct stat& st) {
  if (geteuid() == 0 && (st.st_uid != 0 || st.st_gid != 0) && lchown(path, 0, 0) != 0)
    std::fprintf(stderr, "ERROR %d from 'chown' while setting temp folder owner!\n", errno);
}

void FirstPass(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    Verbose("Item at path '/.talvane_tmp' is  file, not a folder. Will try to remove...\n");
    if (unlink(path) == 0) Verbose("No error from 'remove' of item at path '/.talvane_tmp'.\n");
    else std::fprintf(stderr, "ERROR %d from 'remove' of item at path '/.talvane_tmp'.\n", errno);
    return;
  }
  if (IsInOrder(st)) return;
  if (!gQuiet)
    std::fprintf(stderr, "Temp folder privs are %o, s/be %o. Will try to correct...\n", unsigned(st.st_mode & 07777),
                 0777u);
  if (chmod(path, 01777) == 0) {
    Verbose("No error from 'chmod' after setting temp folder permissions.\n");
    return;
  }
  std::fprintf(stderr, "ERROR %d from 'chmod' while setting temp folder permissions!\n", errno);
  if (lstat(path, &st) != 0)
    std::fprintf(stderr, "ERROR %d from 'stat' after setting temp folder permissions!\n", errno);
  else
    std::fprintf(stderr, "ERROR - temp folder privs are %o, s/be %o after setting!\n", unsigned(st.st_mode & 07777),
                 0777u);
}

void SecondPass(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) {
    if (mkdir(path, 01777) != 0)
      std::fprintf(stderr, "ERROR %d from 'mkdir' creating temp folder at path '/.talvane_tmp'.\n", errno);
    if (chmod(path, 01777) != 0) std::fprintf(stderr, "ERROR %d from 'chmod' after setting temp folder privs!\n", errno);
    if (lstat(path, &st) != 0) {
      std::fprintf(stderr, "ERROR %d from 'stat' after creating temp folder!\n", errno);
      return;
    }
    if (!IsInOrder(st))
      std::fprintf(stderr, "ERROR - temp folder privs are %o, s/be %o after setting!\n", unsigned(st.st_mode & 07777),
                   0777u);
    GiveToRoot(path, st);
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "ERROR - temp folder privs are %o, s/be %o! Will try to correct...\n",
                 unsigned(st.st_mode & 07777), 0777u);
    return;  // never chmod through something that is not the folder
  }
  GiveToRoot(path, st);
  if (IsInOrder(st)) return;
  std::fprintf(stderr, "ERROR - temp folder privs are %o, s/be %o! Will try to correct...\n",
               unsigned(st.st_mode & 07777), 0777u);
  if (chmod(path, 01777) == 0) Verbose("No error from 'chmod' after setting temp folder permissions.\n");
  else std::fprintf(stderr, "ERROR %d from 'chmod' while setting temp folder permissions!\n", errno);
}

}  // namespace

int main(int argc, char** argv) {
  if (ConfigureMachineRoot(argc, argv) != noErr) return 0;
  gTempFolderPath = MachinePath("/.talvane_tmp");
  // The machine-root option is the process's configuration, not one of the tool's.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--machine-root", 14) == 0) {
      if (std::strcmp(argv[i], "--machine-root") == 0 && i + 1 < argc) ++i;
      continue;
    }
    args.push_back(argv[i]);
  }
  args.push_back(nullptr);
  opterr = 0;
  int c;
  while ((c = getopt(int(args.size()) - 1, args.data(), "?q")) != -1)
    if (c == 'q') gQuiet = true;
  if (geteuid() != 0) std::fputs("Warning: eUID is not 'root', can't necessarily fix permissions.\n", stderr);
  FirstPass(gTempFolderPath.c_str());
  SecondPass(gTempFolderPath.c_str());
  return 0;
}

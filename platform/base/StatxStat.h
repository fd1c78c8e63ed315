// The `struct stat` form of what statx returned, for code that asks statx
// for more (birth time, the immutable flag) and hands a stat on.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>

inline void StatFromStatx(const struct statx& x, struct stat* st) {
  std::memset(st, 0, sizeof *st);
  st->st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  st->st_ino = x.stx_ino;
  st->st_mode = x.stx_mode;
  st->st_nlink = x.stx_nlink;
  st->st_uid = x.stx_uid;
  st->st_gid = x.stx_gid;
  st->st_size = off_t(x.stx_size);
  st->st_blksize = blksize_t(x.stx_blksize);
  st->st_blocks = blkcnt_t(x.stx_blocks);
  st->st_atim.tv_sec = x.stx_atime.tv_sec;
  st->st_atim.tv_nsec = x.stx_atime.tv_nsec;
  st->st_mtim.tv_sec = x.stx_mtime.tv_sec;
  st->st_mtim.tv_nsec = x.stx_mtime.tv_nsec;
  st->st_ctim.tv_sec = x.stx_ctime.tv_sec;
  st->st_ctim.tv_nsec = x.stx_ctime.tv_nsec;
}

/*
 * Pins the errno to OSErr mapping and the packing and sizes of the Mac types to literal values, so
 * a change to either fails an expectation.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "MacErrors.h"

TEST(MacErrors, ErrnoMapsToTheCodesTheEngineTests) {
  struct Case {
    int err;
    OSErr expected;
  };
  const Case cases[] = {
      {0, noErr},           {EACCES, -5000}, {EPERM, -5000},   {ENOENT, -43},
      {EEXIST, -48},        {ENOSPC, -34},   {EROFS, -44},     {ENOTEMPTY, -47},
      {EBUSY, -47},         {EIO, -36},      {ENAMETOOLONG, -37}, {EDQUOT, -1425},
      {EXDEV, diffVolErr},  {12345, -36},
  };
  for (const Case& c : cases) EXPECT_EQ(MacErrorFromErrno(c.err), c.expected) << "errno " << c.err;
}

TEST(MacTypes, FourCharCodesAreBigEndian) {
  // The first character lands in the top byte: 'E' is 0x45, so "END." starts with 0x45.
  EXPECT_EQ(FourCC("END."), 0x454E442Eu);
  EXPECT_EQ(FourCC("slnk"), 0x736C6E6Bu);
  EXPECT_EQ(sizeof(FSRef), 80u);
  EXPECT_EQ(sizeof(UTCDateTime), 8u);
  EXPECT_EQ(sizeof(HFSUniStr255), 512u);
}

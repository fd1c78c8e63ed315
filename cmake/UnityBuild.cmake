# Batched compilation: each library and test program compiles its sources in
# batches of TALVANE_UNITY_BATCH files, one translation unit per batch, so the
# standard library, GoogleTest and the platform headers are parsed once per
# batch instead of once per file. The warning options are the target's, so a
# warning in any file of a batch still fails the build.
#
# A file that cannot share a translation unit with its neighbours (a helper in
# an unnamed namespace or a static function whose name another file of the
# same library also uses, a macro it leaves defined) is listed below by file
# name and compiles on its own. Prefer a rename when the clash is in code
# that is ours to change anyway; list the file otherwise.
#
# TALVANE_UNITY=OFF compiles every file on its own, as a check that each file
# includes what it uses.

option(TALVANE_UNITY "Compile each target's sources in batches" ON)
set(TALVANE_UNITY_BATCH 8 CACHE STRING "Source files per batch of a batched build")

# Files that compile on their own, by file name (with as much of the path
# before it as tells it from a file of the same name elsewhere).
set(TALVANE_UNITY_ALONE
  Aliases.cpp
  ArchiveFaultSweepTest.cpp
  ArchiveRunTest.cpp
  BootQueue.cpp
  CFDictionary.cpp
  ConflictDialogTest.cpp
  ConflictLogTest.cpp
  DataBrowser.cpp
  DebugLogFile.cpp
  DocCommands.cpp
  DocUpkeep.cpp
  EditConflictTest.cpp
  FastScanHistory.cpp
  FastScanLists.cpp
  FileArrayForms.cpp
  FileIOTest.cpp
  FolderArray.cpp
  FolderArrayForms.cpp
  FolderFilterRulesDecide.cpp
  FolderIndexTests.cpp
  FolderPairingFiles.cpp
  FolderSearchRHAlias.cpp
  FolderSearchRHRead.cpp
  ForkRunTests.cpp
  program/GetGestalt.cpp
  program/TempFolderClean.cpp
  Forks.cpp
  Iterator.cpp
  MPArchiveSpaceTest.cpp
  MPCopyLogTest.cpp
  MPCopyRunTest.cpp
  MPVerify.cpp
  MPVerifyForks.cpp
  MPVerifyFormatTest.cpp
  MPVerifyRunTest.cpp
  QueueFilesCopy.cpp
  QueueFilesLocalTest.cpp
  RunDotUnderscoreTest.cpp
  RunDriverTest.cpp
  RunExcludedFolderTest.cpp
  RunFaultSweepTest.cpp
  RunItemErrorTest.cpp
  RunKillTest.cpp
  RunLeftoverTempTest.cpp
  RunLinkTest.cpp
  RunLongPathTest.cpp
  RunNameClashTest.cpp
  ScheduleList.cpp
  RunNewFolderTest.cpp
  RunSourceFaultTest.cpp
  RunSpaceTest.cpp
  RunSyncLogTest.cpp
  RunTwoWayTest.cpp
  files/tests/ShortcutCheckTests.cpp
  SingleCheck.cpp
  SoundMenu.cpp
  QuickLookPreview.cpp
  SyncDBStore.cpp
  SyncLogTemplate.cpp
  SyncLogTest.cpp
  SyncRunTest.cpp
  TextBoxTest.cpp
  TwoTreesTest.cpp
  UtilityDialogs.cpp
  VerifyQueueTest.cpp
  VolumeAskShellUITest.cpp
  VolumeIDTest.cpp
  WindowPositionPrefsTest.cpp
)

# talvane_listed_file(<file> <list> <var>): sets <var> to the entry of <list>
# that names <file> (its file name, or a path that <file>'s path ends with),
# or to "" when none does.
function(talvane_listed_file file list var)
  set(${var} "" PARENT_SCOPE)
  foreach(entry ${list})
    string(LENGTH "/${entry}" n)
    string(LENGTH "${file}" m)
    if(m GREATER_EQUAL n)
      math(EXPR from "${m} - ${n}")
      string(SUBSTRING "${file}" ${from} -1 tail)
      if(tail STREQUAL "/${entry}")
        set(${var} ${entry} PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
endfunction()

# talvane_unity_sources(<sources...>): marks the listed files among <sources>
# as compiled on their own. Source properties belong to the folder that
# creates the target, so this runs where the target is made.
function(talvane_unity_sources)
  foreach(src ${ARGN})
    talvane_listed_file(${src} "${TALVANE_UNITY_ALONE}" entry)
    if(entry)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

set(CMAKE_UNITY_BUILD ${TALVANE_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TALVANE_UNITY_BATCH})
